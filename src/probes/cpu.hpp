#pragma once
// CPU probe: busy percentages, load averages and the performance/efficiency core split.
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "probes/deps.hpp"
#include "records/snapshot.hpp"
#include "probes/tool_failures.hpp"

namespace dorvik {

// The core topology read from sysctl; a non-zero split is served for topologyTTL.
struct TopologyCache {
  std::int64_t cachedP = 0;
  std::int64_t cachedE = 0;
  TimePoint lastTopologyAt{};
  static constexpr std::chrono::seconds topologyTTL{600};
  void reset() { *this = TopologyCache{}; }
};

struct CPUEstimate {
  double usage = 0;
  std::vector<double> perCore;
};

// `failures` keeps the ps and sysctl calls that fail for good from being run on every cycle.
Result<CPUStatus> collectCPU(Deps& deps, TopologyCache& topology, ToolFailureMemory& failures);
Result<CPUEstimate> fallbackCPUUtilization(Deps& deps, std::int64_t logical, ToolFailureMemory& failures);
Result<sysinfo::LoadAvg> fallbackLoadAvgFromUptime(Deps& deps);
std::pair<std::int64_t, std::int64_t> getCoreTopology(Deps& deps, TopologyCache& topology,
                                                      ToolFailureMemory& failures);
bool isZeroLoad(const sysinfo::LoadAvg& avg);

// Pure parsers of the tools' output.
Result<CPUEstimate> parsePSCPU(std::string_view out, std::int64_t logical);
Result<sysinfo::LoadAvg> parseUptimeLoad(std::string_view out);
// Gives (0, 0) and false when the output has fewer than four lines.
std::pair<std::pair<std::int64_t, std::int64_t>, bool> parseCoreTopology(std::string_view out);

}  // namespace dorvik
