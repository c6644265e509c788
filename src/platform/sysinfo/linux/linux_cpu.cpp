// CPU counts, busy percentages and load averages.
#include <unistd.h>

#include <thread>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

// Reads the counts afresh, with no caching. It tries cpuinfo first and falls back to the online
// list for the logical count; physical cores come from cpuinfo alone.
Result<LinuxSystemInfo::CpuCounts> LinuxSystemInfo::readCpuCounts() const {
  Result<std::string> cpuinfo = readFile(path("proc/cpuinfo"));
  // An unreadable cpuinfo isn't fatal yet: it becomes zero counts, which leads into the fallback
  // below.
  CpuInfoCounts counts = cpuinfo.ok() ? parseCpuInfo(cpuinfo.value) : CpuInfoCounts{};
  int logicalCount = counts.logical;
  if (logicalCount == 0) {
    // Some architectures name their entries differently; the online list is always there.
    Result<std::string> online = readFile(path("sys/devices/system/cpu/online"), 64 * kKiB);
    if (online.ok()) logicalCount = countCpuList(online.value);
  }
  if (logicalCount <= 0) {
    // If cpuinfo could not be read, that error is passed on as the likelier cause; otherwise the
    // file was read but listed nothing usable.
    if (!cpuinfo.ok()) return failure<CpuCounts>(cpuinfo);
    return failure<CpuCounts>(Error("cpu count: no CPUs listed in " + path("proc/cpuinfo")));
  }
  // Without topology lines (most ARM kernels) every logical CPU counts as a core.
  return success(CpuCounts{logicalCount, counts.physicalCores > 0 ? counts.physicalCores : logicalCount});
}

Result<int> LinuxSystemInfo::cpuCount(bool logical) {
  // Held across the file reads too, so callers arriving together wait for one reading and then
  // share it.
  std::lock_guard<std::mutex> lock(cpuCountsMu_);
  if (!cpuCounts_) {
    Result<CpuCounts> read = readCpuCounts();
    // A failure is not stored, so the next call tries again.
    if (!read.ok()) return failure<int>(read);
    cpuCounts_ = read.value;
  }
  return success(logical ? cpuCounts_->logical : cpuCounts_->physical);
}

void LinuxSystemInfo::forgetCpuCounts() {
  // The next cpuCount call reads the files again. The same lock keeps the reset from falling
  // between that method's check and its use of the value.
  std::lock_guard<std::mutex> lock(cpuCountsMu_);
  cpuCounts_.reset();
}

// Blocks the calling thread for the interval, since a busy share needs two readings of the
// cumulative times.
Result<std::vector<double>> LinuxSystemInfo::cpuPercent(std::chrono::milliseconds interval, bool perCpu) {
  Result<std::string> first = readFile(path("proc/stat"));
  if (!first.ok()) return failure<std::vector<double>>(first);
  std::vector<CpuTimes> before = parseProcStat(first.value);
  // With an interval of zero or less the two readings follow each other directly, leaving little
  // or no time to measure.
  if (interval.count() > 0) std::this_thread::sleep_for(interval);
  Result<std::string> second = readFile(path("proc/stat"));
  if (!second.ok()) return failure<std::vector<double>>(second);
  std::vector<CpuTimes> after = parseProcStat(second.value);

  if (!perCpu) {
    // No value means that no overall figure could be formed, which is reported as an error and not
    // as 0 percent.
    std::optional<double> overall = overallBusy(before, after);
    if (!overall) return failure<std::vector<double>>(Error("cpu times: no cpu line in " + path("proc/stat")));
    return success(std::vector<double>{*overall});
  }
  std::vector<double> percents = perCpuBusy(before, after);
  if (percents.empty())
    return failure<std::vector<double>>(Error("cpu times: no per-CPU lines in " + path("proc/stat")));
  return success(std::move(percents));
}

Result<std::vector<CPUModeTimes>> LinuxSystemInfo::cpuTimes() {
  Result<std::string> text = readFile(path("proc/stat"));
  if (!text.ok()) return failure<std::vector<CPUModeTimes>>(text);
  // The kernel states these times in clock ticks; sysconf supplies the ticks per second needed to
  // convert them.
  std::vector<CPUModeTimes> times = cpuModeTimes(parseProcStat(text.value), ::sysconf(_SC_CLK_TCK));
  if (times.empty())
    return failure<std::vector<CPUModeTimes>>(Error("cpu times: no per-CPU lines in " + path("proc/stat")));
  return success(std::move(times));
}

Result<LoadAvg> LinuxSystemInfo::loadAvg() {
  // The file is a single short line, so a small limit is ample.
  Result<std::string> text = readFile(path("proc/loadavg"), 4096);
  if (!text.ok()) return failure<LoadAvg>(text);
  return parseLoadAvg(text.value);
}

}  // namespace dorvik::sysinfo
