// The busiest processes: proc/[pid]/stat of every process, one read each, the files kept open
// from one call to the next. A kernel thread is read from its schedstat once its stat has been
// read: it has one thread and no memory, and that file gives its run time for a quarter of the
// kernel's work. So is a single-threaded process that was idle from one call to the next, until
// its schedstat changes: most processes sleep, and the stat costs three times as much.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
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

int openPidFile(int procFd, std::int64_t pid, const char* file) {
  char relative[64];
  if (std::snprintf(relative, sizeof relative, "%lld/%s", static_cast<long long>(pid), file) >=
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
  if (!schedstatWorks_) {
    // Without the scheduler's statistics the file reads "0 0 0": our own run time tells.
    Result<std::string> own = readFile(path("proc/self/schedstat"), 4096);
    const std::optional<std::uint64_t> ran = own.ok() ? parseSchedstatRuntime(own.value) : std::nullopt;
    schedstatWorks_ = ran && *ran > 0;
  }
  using Source = KeptFile::Source;
  std::vector<KeptFile> known;  // what the next call starts from
  known.reserve(statFiles_.size() + 64);
  std::size_t keptOpen = 0;
  const std::size_t keepAtMost = keptFilesLimit();
  // A file is kept while there is room, else closed; the process stays known either way.
  auto keepOrClose = [&](int fd) {
    if (fd < 0) return -1;
    if (keptOpen < keepAtMost) {
      ++keptOpen;
      return fd;
    }
    ::close(fd);
    return -1;
  };
  std::vector<ProcessReading> readings;
  readings.reserve(previous.procs.size() + 64);
  // Read through a schedstat, so the name (and memory) of one that is listed is read again.
  std::vector<bool> fromSchedstat;
  fromSchedstat.reserve(readings.capacity());
  // A stat line is a few hundred bytes; the figures needed come well before the end of this.
  char buf[2048];
  for (const std::int64_t id : pids.value) {
    auto old = std::lower_bound(statFiles_.begin(), statFiles_.end(), id,
                                [](const KeptFile& f, std::int64_t pid) { return f.pid < pid; });
    KeptFile* was = old != statFiles_.end() && old->pid == id ? &*old : nullptr;
    // A file kept from the last call reads the process of that call: when it is gone, and the
    // pid perhaps taken by a new one, the read fails and the process is read afresh.
    bool ranSinceLastCall = false;
    if (was && was->source != Source::stat) {
      // A kernel thread's schedstat is only ever read through a kept file, which cannot be a
      // later process's; an idle process's may be opened anew, since a new process under the
      // same pid does not read the same three figures.
      int fd = std::exchange(was->fd, -1);
      if (fd < 0 && was->source == Source::idle) fd = openPidFile(procFd, id, "schedstat");
      const std::optional<std::string_view> text = fd >= 0 ? readAt(fd, buf, sizeof buf) : std::nullopt;
      if (was->source == Source::kernelThread) {
        if (const std::optional<std::uint64_t> ran = text ? parseSchedstatRuntime(*text) : std::nullopt) {
          ProcessReading& r = readings.emplace_back();
          r.counters = {id, was->startTime, *ran};
          r.name = std::move(was->name);
          fromSchedstat.push_back(true);
          known.push_back({id, keepOrClose(fd), Source::kernelThread, r.counters.startTime, *ran, 0, {}, r.name});
          continue;
        }
      } else if (const auto figures = text ? parseSchedstat(*text) : std::nullopt) {
        if (*figures == was->schedstat) {
          // Not run since its stat was read: its CPU time, name and memory are as they were.
          ProcessReading& r = readings.emplace_back();
          r.counters = {id, was->startTime, was->cpuTime};
          r.residentBytes = was->residentBytes;
          r.name = std::move(was->name);
          fromSchedstat.push_back(true);
          KeptFile& k = known.emplace_back(*was);
          k.fd = keepOrClose(fd);
          k.name = r.name;
          continue;
        }
        ranSinceLastCall = true;
      }
      if (fd >= 0) ::close(fd);
    }

    int fd = -1;
    std::optional<std::string_view> text;
    if (was && was->source == Source::stat && was->fd >= 0) {
      fd = std::exchange(was->fd, -1);
      text = readAt(fd, buf, sizeof buf);
      if (!text) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd < 0) {
      fd = openPidFile(procFd, id, "stat");
      if (fd < 0) continue;  // gone since the listing
      text = readAt(fd, buf, sizeof buf);
    }
    std::optional<ProcStat> stat = text ? parseProcPidStat(*text) : std::nullopt;
    if (!stat) {
      ::close(fd);
      continue;
    }
    ProcessReading& r = readings.emplace_back();
    auto takeStat = [&](const ProcStat& st) {
      r.counters.pid = id;
      r.counters.startTime = scaleTime(st.startTicks, kNanosPerSecond, tps);
      r.counters.cpuTime = scaleTime(st.cpuTicks, kNanosPerSecond, tps);
      r.residentBytes = saturatingMul(st.rssPages, page);
      r.name.assign(st.name);
    };
    takeStat(*stat);
    Source source = Source::stat;
    std::array<std::uint64_t, 3> figures{};
    const bool roomToKeep = keptOpen < keepAtMost;
    if (stat->kernelThread && *schedstatWorks_ && roomToKeep) {
      // From now on the run time in nanoseconds, for this call's sample already.
      const int schedFd = openPidFile(procFd, id, "schedstat");
      const std::optional<std::string_view> schedText = schedFd >= 0 ? readAt(schedFd, buf, sizeof buf) : std::nullopt;
      const std::optional<std::uint64_t> ran = schedText ? parseSchedstatRuntime(*schedText) : std::nullopt;
      if (ran) {
        r.counters.cpuTime = *ran;
        ::close(fd);
        fd = schedFd;
        source = Source::kernelThread;
      } else if (schedFd >= 0) {
        ::close(schedFd);
      }
    } else if (!stat->kernelThread && stat->threads == 1 && *schedstatWorks_ && was && !ranSinceLastCall &&
               was->source == Source::stat && was->startTime == r.counters.startTime &&
               was->cpuTime == r.counters.cpuTime) {
      // Idle since the last call, and alone: only its one thread can run again or start
      // another, and either changes its schedstat. That is read first and the stat after it,
      // so whatever ran in between is in the figures kept.
      const int schedFd = openPidFile(procFd, id, "schedstat");
      const std::optional<std::string_view> schedText = schedFd >= 0 ? readAt(schedFd, buf, sizeof buf) : std::nullopt;
      const auto readFigures = schedText ? parseSchedstat(*schedText) : std::nullopt;
      const std::optional<std::string_view> again = readFigures ? readAt(fd, buf, sizeof buf) : std::nullopt;
      const std::optional<ProcStat> restat = again ? parseProcPidStat(*again) : std::nullopt;
      if (restat && restat->threads == 1 && scaleTime(restat->startTicks, kNanosPerSecond, tps) == r.counters.startTime) {
        takeStat(*restat);
        figures = *readFigures;
        ::close(fd);
        fd = schedFd;
        source = Source::idle;
      } else if (schedFd >= 0) {
        ::close(schedFd);
      }
    }
    fromSchedstat.push_back(source != Source::stat);
    known.push_back({id, keepOrClose(fd), source, r.counters.startTime, r.counters.cpuTime,
                     source == Source::idle ? r.residentBytes : 0, figures,
                     source == Source::stat ? std::string() : r.name});
  }
  // The files of processes that are gone.
  for (const KeptFile& file : statFiles_) {
    if (file.fd >= 0) ::close(file.fd);
  }
  std::sort(known.begin(), known.end(), [](const KeptFile& a, const KeptFile& b) { return a.pid < b.pid; });
  statFiles_ = std::move(known);

  Top top;
  for (const RankedProcess& ranked : rankBusiest(previous, *now, readings, limit)) {
    ProcessReading& r = readings[ranked.index];
    if (fromSchedstat[ranked.index]) {
      // A kernel thread's name can change (a worker names the queue it serves), and an idle
      // process's resident set shrinks when the kernel reclaims its pages: the few listed are
      // read again.
      const int fd = openPidFile(procFd, r.counters.pid, "stat");
      const std::optional<std::string_view> text = fd >= 0 ? readAt(fd, buf, sizeof buf) : std::nullopt;
      if (const std::optional<ProcStat> stat = text ? parseProcPidStat(*text) : std::nullopt) {
        r.name.assign(stat->name);
        r.residentBytes = saturatingMul(stat->rssPages, page);
      }
      if (fd >= 0) ::close(fd);
    }
    top.push_back(usageOf(r, ranked.cpu, memTotal));
  }
  ::close(procFd);
  previous = sampleOf(*now, readings);
  return success(std::move(top));
}

}  // namespace dorvik::sysinfo
