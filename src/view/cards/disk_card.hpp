#pragma once
// The disk card's helpers: grouping, labels, one disk's line and the throughput bar.
#include <string>
#include <string_view>
#include <vector>

#include "records/snapshot.hpp"

namespace dorvik {

struct DiskGroups {
  std::vector<DiskStatus> internal;
  std::vector<DiskStatus> external;
};

// Internal and external disks, each in the order of the input list.
DiskGroups splitDisks(const std::vector<DiskStatus>& disks);
// The prefix alone when its group has one disk, else the prefix and the 1-based position:
// `index` counts from 0, so diskLabel("INTR", 0, 2) is "INTR1".
std::string diskLabel(std::string_view prefix, int index, int total);
// "INTR   ████░░░…   42.0% (200G/500G)".
std::string formatDiskLine(std::string_view label, const DiskStatus& d);
// Five cells, one per 10 MB/s, coloured by the rate.
std::string ioBar(double rate);

}  // namespace dorvik
