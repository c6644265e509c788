#pragma once
// Disk probe: the largest real disks with their placement, and the disk throughput measured
// from the previous sample.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "probes/deps.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// Mount points that never stand for a disk of their own; fixed for the life of the process.
extern const std::set<std::string, std::less<>> skipDiskMounts;

// Smallest volume that counts as a disk: exactly 1 GiB qualifies.
inline constexpr std::uint64_t kMinDiskBytes = 1ULL << 30;
// How many disks the probe keeps, largest first.
inline constexpr std::size_t kMaxDisks = 3;

// External flags per base device, emptied when older than diskCacheTTL.
struct DiskTypeCache {
  std::map<std::string, bool> diskTypeCache;
  TimePoint lastDiskCacheAt{};
  static constexpr std::chrono::seconds diskCacheTTL{120};
  void reset() { *this = DiskTypeCache{}; }
};

// The throughput probe's state between refreshes: the byte counts of the previous sample.
struct DiskIOSampler {
  sysinfo::DiskIOCounters prevDiskIO;
  TimePoint lastDiskAt{};

  // Read and write rates since the previous sample, from the facility's counters.
  DiskIOStatus collect(Deps& deps, TimePoint now);
  // The same from a sample already taken, which the cycle also hands on as counters.
  DiskIOStatus rates(TimePoint now, const DiskIOTotals& sample);
  void reset() { *this = DiskIOSampler{}; }
};

// The error is set only when the partitions cannot be listed; the list is then empty.
Result<std::vector<DiskStatus>> collectDisks(Deps& deps, DiskTypeCache& cache);
// Sets External of each entry in place; the wall clock comes from deps.clock.
void annotateDiskTypes(Deps& deps, DiskTypeCache& cache, std::vector<DiskStatus>& disks);
// The whole-disk name of a partition's device: "/dev/disk3s1s1" gives "disk3".
std::string baseDeviceName(std::string_view device);
// Runs `diskutil info <device>` under a one-second deadline.
Result<bool> isExternalDisk(Deps& deps, const std::string& device);
// The facility's cumulative I/O counters per whole disk, by name; empty when it gives none.
std::vector<DiskTotals> readDiskTotals(Deps& deps);
// Those summed over all disks; not Available without a disk. DiskIOSampler measures the
// throughput from it.
DiskIOTotals sumDiskTotals(const std::vector<DiskTotals>& disks);
// Pure parser of `diskutil info` output.
Result<bool> parseDiskutilExternal(std::string_view out);

}  // namespace dorvik
