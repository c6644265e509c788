// The busiest processes: proc/[pid]/stat of every process, one read each, the files kept open
// from one call to the next.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux_parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"
#include "platform/sysinfo/process_usage.hpp"
#include "platform/sysinfo/saturating.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

namespace {

constexpr std::uint64_t kNanosPerSecond = 1000000000u;

// A read of the whole stat file from its start, through a descriptor kept from the last call
// or opened now through the proc directory's descriptor (no path walk from the root).
std::optional<std::string_view> readAt(int fd, char* buf, std::size_t size) {
  ssize_t got;
  do {
    got = ::pread(fd, buf, size, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  return std::string_view(buf, static_cast<std::size_t>(got));
}

int openStat(int procFd, std::int64_t pid) {
  char relative[64];
  if (std::snprintf(relative, sizeof relative, "%lld/stat", static_cast<long long>(pid)) >=
      static_cast<int>(sizeof relative)) {
    return -1;
  }
  return ::openat(procFd, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

// How many stat files may stay open between calls: a quarter of the descriptor limit, so the
// command runner's pipes and everything else keep their room, and at most 1024, since the
// kernel keeps a page of buffer for each open file once it has been read.
std::size_t keptFilesLimit() {
  constexpr std::size_t kMostKept = 1024;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostKept;
  return std::min<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), kMostKept);
}

}  // namespace

Result<std::vector<ProcessUsage>> LinuxSystemInfo::topProcesses(ProcessSample& previous, std::size_t limit) {
  using Top = std::vector<ProcessUsage>;
  // The start times count from boot, so "now" does too.
  Result<std::string> uptimeText = readFile(path("proc/uptime"), 4096);
  if (!uptimeText.ok()) return failure<Top>(*uptimeText.err);
  std::optional<std::uint64_t> now = parseUptimeNanos(uptimeText.value);
  if (!now) return failure<Top>(Error("uptime: not a number of seconds"));

  std::uint64_t memTotal = 0;
  if (Result<std::string> meminfo = readFile(path("proc/meminfo")); meminfo.ok()) {
    const Meminfo info = parseMeminfo(meminfo.value);
    if (auto it = info.find("MemTotal"); it != info.end()) memTotal = it->second;
  }

  Result<std::vector<std::int64_t>> pids = processDirs(true);
  if (!pids.ok()) return failure<Top>(*pids.err);
  const std::string procDir = path("proc");
  const int procFd = ::open(procDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return failure<Top>(Error("open " + procDir + ": " + errnoText(errno)));

  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t tps = ticksPerSecond > 0 ? static_cast<std::uint64_t>(ticksPerSecond) : 100;
  const std::uint64_t page = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096;

  std::lock_guard<std::mutex> lock(statFilesMu_);
  std::vector<std::pair<std::int64_t, int>> kept;
  kept.reserve(statFiles_.size() + 64);
  const std::size_t keepAtMost = keptFilesLimit();
  std::vector<ProcessReading> readings;
  readings.reserve(previous.procs.size() + 64);
  // A stat line is a few hundred bytes; the figures needed come well before the end of this.
  char buf[2048];
  for (const std::int64_t id : pids.value) {

    // The file kept from the last call reads the process of that call: when it is gone, and
    // the pid perhaps taken by a new one, the read fails and the file is opened afresh.
    int fd = -1;
    auto old = std::lower_bound(statFiles_.begin(), statFiles_.end(), std::pair<std::int64_t, int>{id, -1});
    std::optional<std::string_view> text;
    if (old != statFiles_.end() && old->first == id && old->second >= 0) {
      fd = std::exchange(old->second, -1);
      text = readAt(fd, buf, sizeof buf);
      if (!text) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd < 0) {
      fd = openStat(procFd, id);
      if (fd < 0) continue;  // gone since the listing
      text = readAt(fd, buf, sizeof buf);
    }
    std::optional<ProcStat> stat = text ? parseProcPidStat(*text) : std::nullopt;
    if (stat && kept.size() < keepAtMost) {
      kept.emplace_back(id, fd);
    } else {
      ::close(fd);
    }
    if (!stat) continue;
    ProcessReading& r = readings.emplace_back();
    r.counters.pid = id;
    r.counters.startTime = scaleTime(stat->startTicks, kNanosPerSecond, tps);
    r.counters.cpuTime = scaleTime(stat->cpuTicks, kNanosPerSecond, tps);
    r.residentBytes = saturatingMul(stat->rssPages, page);
    r.name.assign(stat->name);
  }
  ::close(procFd);
  // The files of processes that are gone.
  for (const auto& [pid, fd] : statFiles_) {
    if (fd >= 0) ::close(fd);
  }
  std::sort(kept.begin(), kept.end());
  statFiles_ = std::move(kept);

  Top top = busiestProcesses(previous, *now, readings, memTotal, limit);
  previous = sampleOf(*now, readings);
  return success(std::move(top));
}

}  // namespace dorvik::sysinfo
