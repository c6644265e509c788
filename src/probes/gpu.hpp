#pragma once
// GPU probe: the adapters' description, cached ten minutes, and the live usage.
#include <chrono>
#include <string_view>
#include <vector>

#include "probes/deps.hpp"
#include "records/placeholders.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// The GPU probe's state between refreshes: the last description read, without a usage.
struct GPUCache {
  TimePoint lastGPUAt{};
  std::vector<GPUStatus> cachedGPU;
  static constexpr std::chrono::seconds descriptionTTL{600};

  // The adapters with the first one's usage measured now; the description is read again
  // when it is descriptionTTL old.
  Result<std::vector<GPUStatus>> collect(Deps& deps, TimePoint now);
  void reset() { *this = GPUCache{}; }
};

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
