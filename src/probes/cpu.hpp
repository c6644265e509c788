#pragma once
// CPU probe: busy percentages, load averages and the performance/efficiency core split.
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "probes/deps.hpp"
#include "probes/tool_failures.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// The core topology read from sysctl; a non-zero split is served for topologyTTL.
struct TopologyCache {
  std::int64_t cachedP = 0;
  std::int64_t cachedE = 0;
  TimePoint lastTopologyAt{};
  static constexpr std::chrono::seconds topologyTTL{600};
  void reset() { *this = TopologyCache{}; }
};

// The exporter's busy shares: from the CPUs' mode times since the previous reading, without
// the dashboard's wait. The first reading only primes it.
struct CPUTimesSampler {
  std::vector<CPUTimes> prev;

  // Busy percentages per CPU of the previous reading, 0 to 100, since then; `now` becomes the
  // previous reading. Fails on the first reading and when a CPU came or went in between.
  Result<std::vector<double>> busySince(const std::vector<CPUTimes>& now);
  // Takes a first reading from the facility, so that the first cycle has a span to measure.
  void prime(sysinfo::SystemInfo& sys);
  void reset() { *this = CPUTimesSampler{}; }
};

// The facility's mode times as records, by CPU number.
std::vector<CPUTimes> cpuTimesRecords(const std::vector<sysinfo::CPUModeTimes>& times);
// Busy share between two readings of one CPU, 0 to 100: all but idle (and I/O wait) over all
// time. 0 when no time passed or a counter went back.
double busyPercentBetween(const CPUTimes& before, const CPUTimes& after);

struct CPUEstimate {
  double usage = 0;
  std::vector<double> perCore;
};

// `failures` keeps the ps and sysctl calls that fail for good from being run on every cycle.
// The busy shares come from a 200 ms sample of the facility, or, given `since`, from the mode
// times `times` against the sampler's previous reading, with no wait.
Result<CPUStatus> collectCPU(Deps& deps, TopologyCache& topology, ToolFailureMemory& failures);
Result<CPUStatus> collectCPU(Deps& deps, TopologyCache& topology, ToolFailureMemory& failures, CPUTimesSampler& since,
                             const std::vector<CPUTimes>& times);
Result<CPUEstimate> fallbackCPUUtilization(Deps& deps, std::int64_t logical, ToolFailureMemory& failures);
Result<sysinfo::LoadAvg> fallbackLoadAvgFromUptime(Deps& deps);
std::pair<std::int64_t, std::int64_t> getCoreTopology(Deps& deps, TopologyCache& topology, ToolFailureMemory& failures);
bool isZeroLoad(const sysinfo::LoadAvg& avg);

// Pure parsers of the tools' output.
Result<CPUEstimate> parsePSCPU(std::string_view out, std::int64_t logical);
Result<sysinfo::LoadAvg> parseUptimeLoad(std::string_view out);
// Gives (0, 0) and false when the output has fewer than four lines.
std::pair<std::pair<std::int64_t, std::int64_t>, bool> parseCoreTopology(std::string_view out);

}  // namespace dorvik
