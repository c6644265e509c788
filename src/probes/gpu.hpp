#pragma once
// GPU probe: the description (cached by Collector::collectGPU) and the live usage.
#include <string_view>
#include <vector>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"

namespace dorvik {

Result<std::vector<GPUStatus>> readMacGPUInfo(Deps& deps);
double getMacGPUUsage(Deps& deps);

}  // namespace dorvik
