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

#include "platform/errno_text.hpp"
#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"
#include "platform/sysinfo/process_usage.hpp"
#include "platform/sysinfo/saturating.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

namespace {

constexpr std::uint64_t kNanosPerSecond = 1000000000u;

// A stat line is a few hundred bytes; the figures needed come well before the end of this.
constexpr std::size_t kReadBufferBytes = 2048;

using SchedstatFigures = std::array<std::uint64_t, 3>;

// A read of the whole file from its start, through a descriptor kept from the last call or
// opened now through the proc directory's descriptor (no path walk from the root).
std::optional<std::string_view> readAt(const UniqueFd& file, char* buf, std::size_t size) {
  if (!file.valid()) return std::nullopt;
  ssize_t got;
  do {
    got = ::pread(file.get(), buf, size, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  return std::string_view(buf, static_cast<std::size_t>(got));
}

UniqueFd openPidFile(int procFd, std::int64_t pid, const char* file) {
  char relative[64];
  if (std::snprintf(relative, sizeof relative, "%lld/%s", static_cast<long long>(pid), file) >=
      static_cast<int>(sizeof relative)) {
    return UniqueFd();
  }
  return UniqueFd(::openat(procFd, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// How many stat files may stay open between calls: a quarter of the descriptor limit, so the
// command runner's pipes and everything else keep their room, and at most 1024, since the
// kernel keeps a page of buffer for each open file once it has been read.
std::size_t keptFilesLimit() {
  constexpr std::size_t kMostKept = 1024;
  struct rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostKept;
  return std::min<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), kMostKept);
}

// The units a stat file counts in.
struct StatUnits {
  std::uint64_t ticksPerSecond = 100;
  std::uint64_t pageBytes = 4096;
};

StatUnits statUnitsOfThisSystem() {
  StatUnits units;
  if (const long ticks = ::sysconf(_SC_CLK_TCK); ticks > 0) units.ticksPerSecond = static_cast<std::uint64_t>(ticks);
  if (const long page = ::sysconf(_SC_PAGESIZE); page > 0) units.pageBytes = static_cast<std::uint64_t>(page);
  return units;
}

// The start times count from boot, so "now" does too.
Result<std::uint64_t> nanosSinceBoot(const std::string& uptimePath) {
  Result<std::string> text = readFile(uptimePath, 4096);
  if (!text.ok()) return failure<std::uint64_t>(text);
  std::optional<std::uint64_t> now = parseUptimeNanos(text.value);
  if (!now) return failure<std::uint64_t>(Error("uptime: not a number of seconds"));
  return success(*now);
}

// 0 where the total cannot be read: the memory shares are then 0.
std::uint64_t memTotalBytes(const std::string& meminfoPath) {
  Result<std::string> text = readFile(meminfoPath);
  if (!text.ok()) return 0;
  const Meminfo info = parseMeminfo(text.value);
  auto it = info.find("MemTotal");
  return it != info.end() ? it->second : 0;
}

// Without the scheduler's statistics the file reads "0 0 0": our own run time tells.
bool schedstatCounts(const std::string& ownSchedstatPath) {
  Result<std::string> own = readFile(ownSchedstatPath, 4096);
  const std::optional<std::uint64_t> ran = own.ok() ? parseSchedstatRuntime(own.value) : std::nullopt;
  return ran && *ran > 0;
}

}  // namespace

// One call's reading of every listed process, each through the cheapest file that still tells
// its figures. It takes over the files the last call kept, and keeps this call's while there
// is room; whatever it does not hand on closes with it.
class LinuxSystemInfo::ProcessPass {
 public:
  ProcessPass(int procFd, std::vector<KeptFile>& lastCall, bool useSchedstat, std::size_t expected)
      : procFd_(procFd),
        lastCall_(lastCall),
        useSchedstat_(useSchedstat) {
    readings_.reserve(expected);
    fromSchedstat_.reserve(expected);
    known_.reserve(lastCall.size() + 64);
  }

  void read(std::int64_t pid) {
    KeptFile* was = lastCallsFile(pid);
    // A file kept from the last call reads the process of that call: when it is gone, and the
    // pid perhaps taken by a new one, the read fails and the process is read afresh.
    bool ranSinceLastCall = false;
    if (was && was->source != Source::stat && readThroughSchedstat(pid, *was, ranSinceLastCall)) return;

    UniqueFd file;
    const std::optional<ProcStat> stat = readStat(pid, was, file);
    if (!stat) return;
    ProcessReading& r = readings_.emplace_back();
    takeStat(r, pid, *stat);
    Source source = Source::stat;
    SchedstatFigures figures{};
    if (stat->kernelThread && useSchedstat_ && keptOpen_ < keepAtMost_) {
      if (switchToRunTime(pid, r, file)) source = Source::kernelThread;
    } else if (!stat->kernelThread && stat->threads == 1 && useSchedstat_ && was && !ranSinceLastCall &&
               was->source == Source::stat && was->startTime == r.counters.startTime &&
               was->cpuTime == r.counters.cpuTime) {
      if (const std::optional<SchedstatFigures> idle = switchToIdle(pid, r, file)) {
        figures = *idle;
        source = Source::idle;
      }
    }
    fromSchedstat_.push_back(source != Source::stat);
    known_.push_back({pid, keepOrClose(std::move(file)), source, r.counters.startTime, r.counters.cpuTime,
                      source == Source::idle ? r.residentBytes : 0, figures,
                      source == Source::stat ? std::string() : r.name});
  }

  const std::vector<ProcessReading>& readings() const { return readings_; }

  // What the next call starts from, by pid.
  std::vector<KeptFile> takeKnown() {
    std::sort(known_.begin(), known_.end(), [](const KeptFile& a, const KeptFile& b) { return a.pid < b.pid; });
    return std::move(known_);
  }

  // The ranked processes as records. A kernel thread's name can change (a worker names the
  // queue it serves), and an idle process's resident set shrinks when the kernel reclaims its
  // pages: the few listed that were read through a schedstat are read again from their stat.
  std::vector<ProcessUsage> listed(const std::vector<RankedProcess>& ranked, std::uint64_t memTotal) {
    std::vector<ProcessUsage> top;
    top.reserve(ranked.size());
    for (const RankedProcess& rank : ranked) {
      ProcessReading& r = readings_[rank.index];
      if (fromSchedstat_[rank.index]) {
        const UniqueFd file = openPidFile(procFd_, r.counters.pid, "stat");
        const std::optional<std::string_view> text = readAt(file, buf_, sizeof buf_);
        if (const std::optional<ProcStat> stat = text ? parseProcPidStat(*text) : std::nullopt) {
          r.name.assign(stat->name);
          r.residentBytes = saturatingMul(stat->rssPages, units_.pageBytes);
        }
      }
      top.push_back(usageOf(r, rank.cpu, memTotal));
    }
    return top;
  }

 private:
  using Source = KeptFile::Source;

  KeptFile* lastCallsFile(std::int64_t pid) {
    auto it = std::lower_bound(lastCall_.begin(), lastCall_.end(), pid,
                               [](const KeptFile& f, std::int64_t id) { return f.pid < id; });
    return it != lastCall_.end() && it->pid == pid ? &*it : nullptr;
  }

  // A process the last call read through its schedstat, read through it again: a kernel thread
  // gives its run time, an idle process stands as it was while the three figures read the
  // same. False where its stat must be read; `ranSinceLastCall` then tells an idle one that ran.
  bool readThroughSchedstat(std::int64_t pid, KeptFile& was, bool& ranSinceLastCall) {
    // A kernel thread's schedstat is only ever read through a kept file, which cannot be a
    // later process's; an idle process's may be opened anew, since a new process under the
    // same pid does not read the same three figures.
    UniqueFd file = std::move(was.file);
    if (!file.valid() && was.source == Source::idle) file = openPidFile(procFd_, pid, "schedstat");
    const std::optional<std::string_view> text = readAt(file, buf_, sizeof buf_);
    if (!text) return false;
    if (was.source == Source::kernelThread) {
      const std::optional<std::uint64_t> ran = parseSchedstatRuntime(*text);
      if (!ran) return false;
      ProcessReading& r = readings_.emplace_back();
      r.counters = {pid, was.startTime, *ran};
      r.name = std::move(was.name);
      fromSchedstat_.push_back(true);
      known_.push_back({pid, keepOrClose(std::move(file)), Source::kernelThread, was.startTime, *ran, 0, {}, r.name});
      return true;
    }
    const std::optional<SchedstatFigures> figures = parseSchedstat(*text);
    if (!figures) return false;
    if (*figures != was.schedstat) {
      ranSinceLastCall = true;
      return false;
    }
    // Not run since its stat was read: its CPU time, name and memory are as they were.
    ProcessReading& r = readings_.emplace_back();
    r.counters = {pid, was.startTime, was.cpuTime};
    r.residentBytes = was.residentBytes;
    r.name = was.name;
    fromSchedstat_.push_back(true);
    known_.push_back({pid, keepOrClose(std::move(file)), Source::idle, was.startTime, was.cpuTime, was.residentBytes,
                      was.schedstat, std::move(was.name)});
    return true;
  }

  // The stat, through the file the last call kept or one opened now; `file` is left holding it.
  std::optional<ProcStat> readStat(std::int64_t pid, KeptFile* was, UniqueFd& file) {
    std::optional<std::string_view> text;
    if (was && was->source == Source::stat && was->file.valid()) {
      file = std::move(was->file);
      text = readAt(file, buf_, sizeof buf_);
      if (!text) file.reset();
    }
    if (!file.valid()) {
      file = openPidFile(procFd_, pid, "stat");
      if (!file.valid()) return std::nullopt;  // gone since the listing
      text = readAt(file, buf_, sizeof buf_);
    }
    return text ? parseProcPidStat(*text) : std::nullopt;
  }

  void takeStat(ProcessReading& r, std::int64_t pid, const ProcStat& stat) const {
    r.counters.pid = pid;
    r.counters.startTime = startNanos(stat);
    r.counters.cpuTime = scaleTime(stat.cpuTicks, kNanosPerSecond, units_.ticksPerSecond);
    r.residentBytes = saturatingMul(stat.rssPages, units_.pageBytes);
    r.name.assign(stat.name);
  }

  std::uint64_t startNanos(const ProcStat& stat) const {
    return scaleTime(stat.startTicks, kNanosPerSecond, units_.ticksPerSecond);
  }

  // A kernel thread from now on read from its schedstat, whose run time in nanoseconds stands
  // for its CPU time in this call's sample already. `file` then holds the schedstat.
  bool switchToRunTime(std::int64_t pid, ProcessReading& r, UniqueFd& file) {
    UniqueFd schedstat = openPidFile(procFd_, pid, "schedstat");
    const std::optional<std::string_view> text = readAt(schedstat, buf_, sizeof buf_);
    const std::optional<std::uint64_t> ran = text ? parseSchedstatRuntime(*text) : std::nullopt;
    if (!ran) return false;
    r.counters.cpuTime = *ran;
    file = std::move(schedstat);
    return true;
  }

  // Idle since the last call, and alone: only its one thread can run again or start another,
  // and either changes its schedstat. That is read first and the stat after it, so whatever ran
  // in between is in the figures kept. `file` then holds the schedstat.
  std::optional<SchedstatFigures> switchToIdle(std::int64_t pid, ProcessReading& r, UniqueFd& file) {
    UniqueFd schedstat = openPidFile(procFd_, pid, "schedstat");
    const std::optional<std::string_view> text = readAt(schedstat, buf_, sizeof buf_);
    const std::optional<SchedstatFigures> figures = text ? parseSchedstat(*text) : std::nullopt;
    if (!figures) return std::nullopt;
    const std::optional<std::string_view> again = readAt(file, buf_, sizeof buf_);
    const std::optional<ProcStat> restat = again ? parseProcPidStat(*again) : std::nullopt;
    if (!restat || restat->threads != 1 || startNanos(*restat) != r.counters.startTime) return std::nullopt;
    takeStat(r, pid, *restat);
    file = std::move(schedstat);
    return figures;
  }

  // A file is kept while there is room, else closed; the process stays known either way.
  UniqueFd keepOrClose(UniqueFd file) {
    if (!file.valid() || keptOpen_ >= keepAtMost_) return UniqueFd();
    ++keptOpen_;
    return file;
  }

  const int procFd_;
  std::vector<KeptFile>& lastCall_;
  const bool useSchedstat_;
  const StatUnits units_ = statUnitsOfThisSystem();
  const std::size_t keepAtMost_ = keptFilesLimit();
  std::size_t keptOpen_ = 0;
  std::vector<ProcessReading> readings_;
  // Read through a schedstat, so the name (and memory) of one that is listed is read again.
  std::vector<bool> fromSchedstat_;
  std::vector<KeptFile> known_;
  char buf_[kReadBufferBytes]{};
};

Result<std::vector<ProcessUsage>> LinuxSystemInfo::topProcesses(ProcessSample& previous, std::size_t limit) {
  using Top = std::vector<ProcessUsage>;
  const Result<std::uint64_t> now = nanosSinceBoot(path("proc/uptime"));
  if (!now.ok()) return failure<Top>(now);
  const std::uint64_t memTotal = memTotalBytes(path("proc/meminfo"));

  Result<std::vector<std::int64_t>> pids = processDirs(true);
  if (!pids.ok()) return failure<Top>(pids);
  const std::string procDir = path("proc");
  const UniqueFd procFd(::open(procDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procFd.valid()) {
    const int err = errno;
    return failure<Top>(Error("open " + procDir + ": " + errnoPhrase(err)));
  }

  std::lock_guard<std::mutex> lock(statFilesMu_);
  if (!schedstatWorks_) schedstatWorks_ = schedstatCounts(path("proc/self/schedstat"));
  ProcessPass pass(procFd.get(), statFiles_, *schedstatWorks_, previous.procs.size() + 64);
  for (const std::int64_t pid : pids.value) pass.read(pid);
  // The last call's files of processes that are gone close here.
  statFiles_ = pass.takeKnown();
  Top top = pass.listed(rankBusiest(previous, now.value, pass.readings(), limit), memTotal);
  previous = sampleOf(now.value, pass.readings());
  return success(std::move(top));
}

}  // namespace dorvik::sysinfo
