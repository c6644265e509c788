// Mounted file systems, their usage, and whole-disk I/O counters.
#include <sys/statvfs.h>

#include <cerrno>
#include <set>

#include "platform/errno_text.hpp"
#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"
#include "platform/sysinfo/saturating.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

// Tells what is mounted, how full one mount point is, and what I/O each whole disk has done. Mount
// tables, disk counters and the sys/block tree are read as files through path() and handed to
// parsers, while usage() asks the kernel directly with the mount point exactly as given. The
// methods share no state here and can be called in any order.
Result<std::vector<Partition>> LinuxSystemInfo::partitions(bool all) {
  // This process's own mount namespace first; proc/mounts is the older link to the same.
  Result<std::string> text = readFile(path("proc/self/mounts"), 16 * kMiB);
  if (!text.ok()) text = readFile(path("proc/mounts"), 16 * kMiB);
  if (!text.ok()) return failure<std::vector<Partition>>(text);
  std::vector<Partition> result;
  for (MountEntry& m : parseMounts(text.value)) {
    if (!all && !isPhysicalMount(m)) continue;
    result.push_back(Partition{std::move(m.device), std::move(m.mountpoint), std::move(m.fstype)});
  }
  return success(std::move(result));
}

Result<DiskUsage> LinuxSystemInfo::usage(const std::string& mountpoint) {
  struct statvfs st{};
  int rc;
  // A signal can interrupt the call before it finishes, so that one error is retried; any other
  // ends the loop and is reported.
  do {
    rc = ::statvfs(mountpoint.c_str(), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failure<DiskUsage>(Error("statvfs " + mountpoint + ": " + errnoPhrase(errno)));
  // Block counts are in units of f_frsize; f_bsize, the preferred I/O size, stands in only when
  // that is zero.
  std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  DiskUsage u;
  u.path = mountpoint;
  u.total = saturatingMul(st.f_blocks, unit);
  u.free = saturatingMul(st.f_bavail, unit);
  // With 1000 blocks, 300 free and 250 of those open to ordinary users, used is 700 blocks and
  // free 250, so usedPercent is 700 / 950, about 73.7.
  u.used = saturatingMul(saturatingSub(st.f_blocks, st.f_bfree), unit);
  // Against what ordinary users can still fill, not the total: the root reserve is neither.
  std::uint64_t usable = saturatingAdd(u.used, u.free);
  // Pseudo file systems such as proc report no blocks; the check avoids 0 / 0, which would give
  // NaN.
  u.usedPercent = usable == 0 ? 0.0 : static_cast<double>(u.used) / static_cast<double>(usable) * 100.0;
  return success(u);
}

Result<std::map<std::string, DiskIOCounters>> LinuxSystemInfo::diskIOCounters() {
  using Counters = std::map<std::string, DiskIOCounters>;
  Result<std::string> text = readFile(path("proc/diskstats"));
  if (!text.ok()) return failure<Counters>(text);
  Result<std::vector<std::string>> devices = listDirectory(path("sys/block"));
  if (!devices.ok()) return failure<Counters>(devices);

  // sys/block lists whole devices only, never partitions.
  std::set<std::string> wholeDisks;
  for (const std::string& name : devices.value) {
    if (isVirtualBlockName(name)) continue;
    std::string dir = path("sys/block/" + name);
    if (!isDirectory(dir)) continue;
    Result<std::vector<std::string>> slaves = listDirectory(dir + "/slaves");
    // A device with slaves is stacked on other disks, so its I/O would be counted again there. An
    // unreadable slaves folder does not exclude the device.
    if (slaves.ok() && !slaves.value.empty()) continue;
    wholeDisks.insert(name);
  }
  return success(wholeDiskCounters(parseDiskstats(text.value), wholeDisks));
}

}  // namespace dorvik::sysinfo
