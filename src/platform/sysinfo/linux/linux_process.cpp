// The busiest processes: proc/[pid]/stat of every process, one read each.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux_parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"
#include "platform/sysinfo/process_usage.hpp"
#include "platform/sysinfo/saturating.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

namespace {

constexpr std::uint64_t kNanosPerSecond = 1000000000u;

// One read of a stat file through the proc directory's descriptor: no path walk from the root
// per process. A process that is gone by now (or a name that is no process) gives nothing.
std::optional<std::string_view> readStat(int procFd, const char* pid, char* buf, std::size_t size) {
  char relative[64];
  if (std::snprintf(relative, sizeof relative, "%s/stat", pid) >= static_cast<int>(sizeof relative)) return std::nullopt;
  const int fd = ::openat(procFd, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  ssize_t got;
  do {
    got = ::read(fd, buf, size);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  return std::string_view(buf, static_cast<std::size_t>(got));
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

  const std::string procDir = path("proc");
  const int procFd = ::open(procDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return failure<Top>(Error("open " + procDir + ": " + errnoText(errno)));
  DIR* dir = ::fdopendir(procFd);
  if (!dir) {
    const int err = errno;
    ::close(procFd);
    return failure<Top>(Error("open " + procDir + ": " + errnoText(err)));
  }

  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t tps = ticksPerSecond > 0 ? static_cast<std::uint64_t>(ticksPerSecond) : 100;
  const std::uint64_t page = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096;

  std::vector<ProcessReading> readings;
  readings.reserve(previous.procs.size() + 64);
  // A stat line is a few hundred bytes; the figures needed come well before the end of this.
  char buf[2048];
  while (dirent* entry = ::readdir(dir)) {
    if (!isProcessDirName(entry->d_name)) continue;
    std::optional<std::string_view> text = readStat(procFd, entry->d_name, buf, sizeof buf);
    if (!text) continue;
    std::optional<ProcStat> stat = parseProcPidStat(*text);
    std::optional<std::uint64_t> pid = parseU64(entry->d_name);
    if (!stat || !pid || *pid > INT64_MAX) continue;
    ProcessReading& r = readings.emplace_back();
    r.counters.pid = static_cast<std::int64_t>(*pid);
    r.counters.startTime = scaleTime(stat->startTicks, kNanosPerSecond, tps);
    r.counters.cpuTime = scaleTime(stat->cpuTicks, kNanosPerSecond, tps);
    r.residentBytes = saturatingMul(stat->rssPages, page);
    r.name.assign(stat->name);
  }
  ::closedir(dir);

  Top top = busiestProcesses(previous, *now, readings, memTotal, limit);
  previous = sampleOf(*now, readings);
  return success(std::move(top));
}

}  // namespace dorvik::sysinfo
