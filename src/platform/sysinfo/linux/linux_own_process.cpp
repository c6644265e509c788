// The exporter's own process, as every Prometheus exporter describes itself.
#include <unistd.h>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"
#include "platform/sysinfo/saturating.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

// Describes the running process itself: CPU time, memory, start time and descriptors. Its own stat
// line is essential, and the call fails at once without it; boot time, descriptor count and limit
// are extras, whose first error is returned together with whatever was filled in.
Result<OwnProcess> LinuxSystemInfo::ownProcess() {
  Result<std::string> statText = readFile(path("proc/self/stat"), 4096);
  if (!statText.ok()) return failure<OwnProcess>(statText);
  const std::optional<ProcStat> stat = parseProcPidStat(statText.value);
  if (!stat) return failure<OwnProcess>(Error("malformed " + path("proc/self/stat")));

  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // Falls back to 100 ticks a second if sysconf fails, which also keeps the divisions below from a
  // zero or negative divisor.
  const double tps = ticksPerSecond > 0 ? static_cast<double>(ticksPerSecond) : 100.0;
  OwnProcess own;
  own.cpuSeconds = static_cast<double>(stat->cpuTicks) / tps;
  own.virtualBytes = stat->virtualBytes;
  own.residentBytes = saturatingMul(stat->rssPages, pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096);

  MaybeError firstError;
  if (Result<std::string> procStat = readFile(path("proc/stat")); procStat.ok()) {
    if (const std::optional<std::uint64_t> boot = parseBootTime(procStat.value)) {
      // The stat line counts the start in ticks since boot, so boot time is added: 1700000000 plus
      // 12345 ticks at 100 a second is 1700000123.45.
      own.startTimeSeconds = static_cast<double>(*boot) + static_cast<double>(stat->startTicks) / tps;
    } else {
      firstError = Error("no btime in " + path("proc/stat"));
    }
  } else {
    firstError = procStat.err;
  }
  // The listing's own descriptor is among the entries, as in every exporter that counts so.
  if (Result<std::vector<std::string>> fds = listDirectory(path("proc/self/fd")); fds.ok()) {
    own.openFds = fds.value.size();
  } else if (!firstError) {
    // An earlier error is kept, not overwritten.
    firstError = fds.err;
  }
  if (Result<std::string> limits = readFile(path("proc/self/limits"), std::size_t{64} * 1024); limits.ok()) {
    // A limits file that yields no number gives 0 without an error.
    own.maxFds = parseMaxOpenFiles(limits.value).value_or(0);
  } else if (!firstError) {
    firstError = limits.err;
  }
  if (firstError) return failure(*firstError, own);
  return success(own);
}

}  // namespace dorvik::sysinfo
