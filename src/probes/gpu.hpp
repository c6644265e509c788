#pragma once
// GPU probe: the description (cached by Collector::collectGPU) and the live usage.
#include <string_view>
#include <vector>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"

namespace dorvik {

// The entries that stand in for a list from nvidia-smi's path: the tool is missing, or no line
// it printed could be read. They carry a usage of 0 that is no reading.
inline constexpr std::string_view kNoGPUMetrics = "No GPU metrics available";
inline constexpr std::string_view kNoGPUMetricsNote = "Install nvidia-smi or use platform-specific metrics";
inline constexpr std::string_view kGPUReadFailed = "GPU read failed";
inline constexpr std::string_view kGPUReadFailedNote = "Verify nvidia-smi availability";
// Whether `gpu` is one of those stand-ins, whose usage is not a reading.
bool isGPUUsagePlaceholder(const GPUStatus& gpu);

Result<std::vector<GPUStatus>> readMacGPUInfo(Deps& deps);
double getMacGPUUsage(Deps& deps);

// Pure parsers behind the tool runs.
// The `system_profiler -json SPDisplaysDataType` document: one entry per named adapter, the
// "GPU info unavailable" entry when none is named, an error when the document does not decode.
Result<std::vector<GPUStatus>> parseDisplaysJSON(std::string_view text);
// The busy percentage in `powermetrics --samplers gpu_power` output, or -1.
double parseGPUResidency(std::string_view text);
// `nvidia-smi --query-gpu=... --format=csv,noheader,nounits` output: one entry per line with
// four fields, the "GPU read failed" entry when there is none.
std::vector<GPUStatus> parseNvidiaSMI(std::string_view text);

}  // namespace dorvik
