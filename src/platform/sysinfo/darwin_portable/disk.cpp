/*
 * Converts mount lists, block counts and driver statistics that the caller has already read into
 * the shared disk records. The three conversions are independent and keep no state. Byte figures
 * are products of block counts and block size, which saturate instead of wrapping.
 */
#include "platform/sysinfo/darwin_portable/disk.hpp"

#include <utility>

#include "platform/sysinfo/saturating.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

// The search is limited to position 0, so "/dev/" must begin the device text; a "server:/dev/x"
// does not match.
bool isRealDevice(const MountEntry& mount) {
  return mount.local && mount.device.rfind("/dev/", 0) == 0 && mount.fstype != "autofs";
}

}  // namespace

std::vector<Partition> selectPartitions(const std::vector<MountEntry>& mounts, bool all) {
  std::vector<Partition> partitions;
  for (const MountEntry& mount : mounts) {
    if (!all && !isRealDevice(mount)) continue;
    partitions.push_back(Partition{mount.device, mount.mountpoint, mount.fstype});
  }
  return partitions;
}

DiskUsage usageFromBlocks(std::string path, const BlockCounts& counts) {
  DiskUsage usage;
  usage.path = std::move(path);
  usage.total = saturatingMul(counts.blocks, counts.blockSize);
  usage.free = saturatingMul(counts.availBlocks, counts.blockSize);
  // A free count at or above the total gives 0 used blocks; the unsigned subtraction would
  // otherwise wrap to a huge number.
  const std::uint64_t usedBlocks = counts.freeBlocks < counts.blocks ? counts.blocks - counts.freeBlocks : 0;
  usage.used = saturatingMul(usedBlocks, counts.blockSize);
  // Compared in doubles: used + free may not fit in 64 bits.
  const double denominator = static_cast<double>(usage.used) + static_cast<double>(usage.free);
  // With 100 blocks, 20 free and 15 available, 80 / (80 + 15) gives about 84.2 percent. An empty
  // file system gives 0.
  usage.usedPercent = denominator > 0 ? static_cast<double>(usage.used) / denominator * 100.0 : 0;
  return usage;
}

std::map<std::string, DiskIOCounters> diskCountersByName(const std::vector<DriverStatistics>& drivers) {
  std::map<std::string, DiskIOCounters> counters;
  for (const DriverStatistics& driver : drivers) {
    if (driver.bsdName.empty()) continue;
    DiskIOCounters c;
    c.name = driver.bsdName;
    c.readBytes = driver.readBytes;
    c.writeBytes = driver.writeBytes;
    c.readCount = driver.readOps;
    c.writeCount = driver.writeOps;
    c.readTimeNs = driver.readTimeNs;
    c.writeTimeNs = driver.writeTimeNs;
    // emplace leaves an existing entry alone, which is what makes the first driver of a name win.
    counters.emplace(driver.bsdName, std::move(c));
  }
  return counters;
}

}  // namespace dorvik::sysinfo::darwin
