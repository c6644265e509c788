#pragma once
// The busiest processes from two samples of per-process counters: the arithmetic both
// backends share. Portable and pure, so it is tested on every platform.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo {

// One process as a backend read it, its times already in nanoseconds.
struct ProcessReading {
  ProcessCounters counters;
  std::uint64_t residentBytes = 0;
  std::string name;
};

// value × numer ÷ denom, without overflowing on the way and saturating at the top: clock ticks
// to nanoseconds (numer 10^9, denom ticks per second), kernel time units to nanoseconds (the
// timebase's fraction). A zero denominator gives 0.
std::uint64_t scaleTime(std::uint64_t value, std::uint64_t numer, std::uint64_t denom);

// `used` CPU time over `elapsed` wall time, percent of one CPU; 0 when no time passed.
double cpuShare(std::uint64_t used, std::uint64_t elapsed);

// The `limit` busiest of `current`, read at `now` (the clock of the start times), busiest first.
// A process also in `previous` (same pid and start time) is measured by its CPU time since
// then over the time since then; one that started since then by all its CPU time over the time
// since then. Without a previous sample, and for a process the previous sample missed although
// it was already running, the share is the one over its lifetime (CPU time over now − start),
// as ps reports it. Memory is the resident set over `memTotal`, percent (0 without a total).
// Ties come out in any order.
std::vector<ProcessUsage> busiestProcesses(const ProcessSample& previous, std::uint64_t now,
                                           const std::vector<ProcessReading>& current, std::uint64_t memTotal,
                                           std::size_t limit);

// The same ranking as positions in `current`, each with its CPU share, for a backend that
// completes the few processes it lists before turning them into records (`usageOf`).
struct RankedProcess {
  std::size_t index = 0;
  double cpu = 0;
};
std::vector<RankedProcess> rankBusiest(const ProcessSample& previous, std::uint64_t now,
                                       const std::vector<ProcessReading>& current, std::size_t limit);
ProcessUsage usageOf(const ProcessReading& reading, double cpu, std::uint64_t memTotal);

// What the next call measures against: the counters of `current` alone, sorted by pid.
ProcessSample sampleOf(std::uint64_t now, const std::vector<ProcessReading>& current);

}  // namespace dorvik::sysinfo
