#pragma once
// Disk probe: the largest real disks with their placement; disk throughput is
// Collector::collectDiskIO.
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"

namespace dorvik {

// External flags per base device, emptied when older than diskCacheTTL.
struct DiskTypeCache {
  std::map<std::string, bool> diskTypeCache;
  TimePoint lastDiskCacheAt{};
  static constexpr std::chrono::seconds diskCacheTTL{120};
  void reset() { *this = DiskTypeCache{}; }
};

Result<std::vector<DiskStatus>> collectDisks(Deps& deps, DiskTypeCache& cache);
void annotateDiskTypes(Deps& deps, DiskTypeCache& cache, std::vector<DiskStatus>& disks);
std::string baseDeviceName(std::string_view device);
Result<bool> isExternalDisk(Deps& deps, const std::string& device);
// Pure parser of `diskutil info` output.
Result<bool> parseDiskutilExternal(std::string_view out);

}  // namespace dorvik
