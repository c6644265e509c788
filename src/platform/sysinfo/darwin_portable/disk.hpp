#pragma once
// Disk figures of the macOS backend: which mounts stand for real devices, the usage of a file
// system from its block counts, and the storage drivers' byte counters by disk name.
// Portable, so that it is tested on every platform.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo::darwin {

// One mounted file system as the kernel lists it.
struct MountEntry {
  std::string device;      // "/dev/disk3s1s1", "map auto_home", "server:/export"
  std::string mountpoint;
  std::string fstype;      // "apfs", "autofs", "smbfs"
  bool local = false;      // the kernel's "stored locally" flag
};

// All mounts (all = true), or only the ones on real devices: local, a device under "/dev/",
// and not an automounter.
std::vector<Partition> selectPartitions(const std::vector<MountEntry>& mounts, bool all);

// A file system's block counts, in units of `blockSize` bytes.
struct BlockCounts {
  std::uint64_t blockSize = 0;
  std::uint64_t blocks = 0;       // all blocks
  std::uint64_t freeBlocks = 0;   // free, including those reserved for the superuser
  std::uint64_t availBlocks = 0;  // free for ordinary users
};

// Used is all blocks less the free ones; the percentage is used / (used + available to
// ordinary users) × 100, so the reserve the superuser keeps counts neither way.
DiskUsage usageFromBlocks(std::string path, const BlockCounts& counts);

// One storage driver's statistics, named by the disk below it.
struct DriverStatistics {
  std::string bsdName;  // "disk0"
  std::uint64_t readBytes = 0;
  std::uint64_t writeBytes = 0;
  std::uint64_t readOps = 0;
  std::uint64_t writeOps = 0;
  std::uint64_t readTimeNs = 0;   // time the reads took
  std::uint64_t writeTimeNs = 0;
};

// Counters keyed by disk name. A driver without a disk name is left out; when two drivers
// report the same name, the first one counts.
std::map<std::string, DiskIOCounters> diskCountersByName(const std::vector<DriverStatistics>& drivers);

}  // namespace dorvik::sysinfo::darwin
