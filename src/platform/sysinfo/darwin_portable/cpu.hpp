#pragma once
// CPU figures of the macOS backend: the kernel's per-processor tick counters, and the busy
// percentages between two readings of them. Portable, so that it is tested on every platform.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/error.hpp"
#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo::darwin {

// One processor's cumulative ticks. The kernel keeps them as 32-bit counters.
struct CpuTicks {
  std::uint32_t user = 0;
  std::uint32_t system = 0;
  std::uint32_t idle = 0;
  std::uint32_t nice = 0;
};

// Number of counters the kernel reports per processor, and their order in its load array.
inline constexpr std::size_t kTickStates = 4;
inline constexpr std::size_t kTickUser = 0;
inline constexpr std::size_t kTickSystem = 1;
inline constexpr std::size_t kTickIdle = 2;
inline constexpr std::size_t kTickNice = 3;

// The per-processor load array (kTickStates counters per processor) as tick records. Fails
// when the array holds fewer counters than `cpuCount` processors need, or there is no processor.
Result<std::vector<CpuTicks>> ticksFromLoadInfo(const std::int32_t* info, std::size_t infoCount, std::size_t cpuCount);

// Busy share of the time between two readings, 0 to 100: (user + system + nice) / all ticks.
// Counters may wrap past 2^32 in between. No ticks in between, or a counter that went
// backwards, gives 0.
double busyPercent(const CpuTicks& before, const CpuTicks& after);

// One busy percentage per processor (perCpu) or one over all processors together. Fails when
// either reading is empty or the processor count changed in between.
Result<std::vector<double>> busyPercents(const std::vector<CpuTicks>& before, const std::vector<CpuTicks>& after,
                                         bool perCpu);

// The ticks in seconds, at `ticksPerSecond`, one record per processor numbered from 0; user,
// nice, system and idle only, the kernel counting no other modes apart. Empty when the rate is
// not positive. A counter that wrapped past 2^32 reads as a reset.
std::vector<CPUModeTimes> modeTimesFromTicks(const std::vector<CpuTicks>& ticks, long ticksPerSecond);

}  // namespace dorvik::sysinfo::darwin
