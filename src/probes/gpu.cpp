// STUB: placeholder until the GPU probe lands.
#include "collect/collector.hpp"
#include "probes/gpu.hpp"

namespace dorvik {
Result<std::vector<GPUStatus>> Collector::collectGPU(TimePoint) { return {}; }
Result<std::vector<GPUStatus>> readMacGPUInfo(Deps&) { return {}; }
double getMacGPUUsage(Deps&) { return -1; }
}  // namespace dorvik
