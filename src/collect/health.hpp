#pragma once
// The health score: 100 less the penalties of five domains and the memory pressure.
#include <cstdint>
#include <string>
#include <vector>

#include "records/snapshot.hpp"

namespace dorvik {

struct HealthScore {
  std::int64_t score = 0;
  std::string msg;
};

HealthScore calculateHealthScore(const CPUStatus& cpu, const MemoryStatus& mem, const std::vector<DiskStatus>& disks,
                                 const DiskIOStatus& diskIO, const ThermalStatus& thermal);

}  // namespace dorvik
