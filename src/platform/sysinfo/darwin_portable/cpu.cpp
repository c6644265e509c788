/*
 * Turns the kernel's per-processor tick counters into busy percentages and into seconds. A flat
 * load array is first split into one record per processor; two such readings are then subtracted
 * counter by counter, and the busy ticks divided by all ticks. The per-processor and the combined
 * percentage go through the same accumulator, so wraps and resets are treated alike in both.
 * Nothing is kept between calls: the caller holds the earlier reading and passes both, oldest
 * first.
 */
#include "platform/sysinfo/darwin_portable/cpu.hpp"

#include <utility>

namespace dorvik::sysinfo::darwin {
namespace {

// Half the 32-bit range. From 4294967290 to 10 the subtraction gives 16, a wrap that counts as
// forward; from 100 to 90 it gives 4294967286, which is at or above this bound and is rejected.
constexpr std::uint32_t kBackwards = 0x80000000u;

// Ticks between two readings of one 32-bit counter. A counter that wrapped past 2^32 still
// moved forward, and unsigned subtraction gives that distance; a "distance" of half the range
// or more means the counter went backwards.
std::uint32_t tickDelta(std::uint32_t before, std::uint32_t after) { return after - before; }

struct TickDeltas {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;

  // A processor with a counter that went backwards (it was reset in between) gives no
  // figures for this interval rather than wrong ones.
  void add(const CpuTicks& before, const CpuTicks& after) {
    const std::uint32_t user = tickDelta(before.user, after.user);
    const std::uint32_t system = tickDelta(before.system, after.system);
    const std::uint32_t nice = tickDelta(before.nice, after.nice);
    const std::uint32_t idle = tickDelta(before.idle, after.idle);
    // All four distances are checked before either sum changes, so a rejected processor leaves
    // busy and total untouched.
    if (user >= kBackwards || system >= kBackwards || nice >= kBackwards || idle >= kBackwards) return;
    // Widened before adding, since three 32-bit distances can sum past 2^32.
    const std::uint64_t busyTicks = std::uint64_t{user} + system + nice;
    busy += busyTicks;
    total += busyTicks + idle;
  }

  double percent() const {
    // Reached when no tick passed or when no processor was accepted; dividing 0 by 0 would give
    // NaN.
    if (total == 0) return 0;
    return static_cast<double>(busy) / static_cast<double>(total) * 100.0;
  }
};

}  // namespace

Result<std::vector<CpuTicks>> ticksFromLoadInfo(const std::int32_t* info, std::size_t infoCount, std::size_t cpuCount) {
  if (info == nullptr || cpuCount == 0) return failure<std::vector<CpuTicks>>(Error("no processor load figures"));
  // Dividing avoids the overflow that cpuCount * kTickStates could have. With 15 counters, 15 / 4
  // is 3, so a count of 4 processors fails.
  if (infoCount / kTickStates < cpuCount) {
    return failure<std::vector<CpuTicks>>(Error("processor load figures are shorter than the processor count"));
  }
  std::vector<CpuTicks> ticks(cpuCount);
  for (std::size_t cpu = 0; cpu < cpuCount; ++cpu) {
    const std::int32_t* counters = info + cpu * kTickStates;
    // The array is signed but the counters are not: one past 2^31 arrives negative, and the cast
    // restores it, -1 becoming 4294967295.
    ticks[cpu].user = static_cast<std::uint32_t>(counters[kTickUser]);
    ticks[cpu].system = static_cast<std::uint32_t>(counters[kTickSystem]);
    ticks[cpu].idle = static_cast<std::uint32_t>(counters[kTickIdle]);
    ticks[cpu].nice = static_cast<std::uint32_t>(counters[kTickNice]);
  }
  return success(std::move(ticks));
}

double busyPercent(const CpuTicks& before, const CpuTicks& after) {
  TickDeltas deltas;
  deltas.add(before, after);
  return deltas.percent();
}

Result<std::vector<double>> busyPercents(const std::vector<CpuTicks>& before, const std::vector<CpuTicks>& after,
                                         bool perCpu) {
  if (before.empty() || after.empty()) return failure<std::vector<double>>(Error("no processor ticks"));
  if (before.size() != after.size()) {
    return failure<std::vector<double>>(Error("processor count changed between readings"));
  }
  std::vector<double> percents;
  if (perCpu) {
    percents.reserve(before.size());
    for (std::size_t cpu = 0; cpu < before.size(); ++cpu) percents.push_back(busyPercent(before[cpu], after[cpu]));
  } else {
    // Ticks are summed before dividing, so this isn't the mean of the single percentages: 10 busy
    // of 100 and 90 busy of 300 give 25, not 20.
    TickDeltas all;
    for (std::size_t cpu = 0; cpu < before.size(); ++cpu) all.add(before[cpu], after[cpu]);
    percents.push_back(all.percent());
  }
  return success(std::move(percents));
}

std::vector<CPUModeTimes> modeTimesFromTicks(const std::vector<CpuTicks>& ticks, long ticksPerSecond) {
  std::vector<CPUModeTimes> times;
  if (ticksPerSecond <= 0) return times;
  const double rate = static_cast<double>(ticksPerSecond);
  times.reserve(ticks.size());
  for (std::size_t cpu = 0; cpu < ticks.size(); ++cpu) {
    CPUModeTimes t;
    t.cpu = static_cast<int>(cpu);
    // The rate is a double, so fractions survive: 250 ticks at 100 per second are 2.5 seconds.
    t.user = ticks[cpu].user / rate;
    t.nice = ticks[cpu].nice / rate;
    t.system = ticks[cpu].system / rate;
    t.idle = ticks[cpu].idle / rate;
    times.push_back(t);
  }
  return times;
}

}  // namespace dorvik::sysinfo::darwin
