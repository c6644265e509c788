// The busiest processes from two samples of per-process counters.
#include "platform/sysinfo/process_usage.hpp"

#include <gtest/gtest.h>

namespace dorvik::sysinfo {
namespace {

// Start times, CPU times and sample times in the usage cases are all in nanoseconds, so a count of
// seconds is multiplied by this.
constexpr std::uint64_t kSecond = 1000000000u;

// Start comes before cpu and both have the same type, so swapping them compiles silently. Left
// out, rss is 0.
ProcessReading reading(std::int64_t pid, std::uint64_t start, std::uint64_t cpu, std::string name,
                       std::uint64_t rss = 0) {
  return ProcessReading{ProcessCounters{pid, start, cpu}, rss, std::move(name)};
}

std::vector<std::string> names(const std::vector<ProcessUsage>& top) {
  std::vector<std::string> out;
  for (const ProcessUsage& p : top) out.push_back(p.name);
  return out;
}

TEST(ScaleTime, ConvertsWithoutOverflowing) {
  EXPECT_EQ(scaleTime(1234, kSecond, 100), 12340000000u) << "clock ticks to nanoseconds";
  EXPECT_EQ(scaleTime(3, 125, 3), 125u) << "Apple Silicon's timebase: 24 MHz units";
  // 4 × 125 / 3 is 166.67; the fraction is dropped, not rounded.
  EXPECT_EQ(scaleTime(4, 125, 3), 166u);
  EXPECT_EQ(scaleTime(7, 1, 1), 7u);
  // Ticks of a long-running many-core process: value × 10^9 alone would wrap.
  EXPECT_EQ(scaleTime(100000000000u, kSecond, 100), 1000000000000000000u);
  EXPECT_EQ(scaleTime(UINT64_MAX, kSecond, 100), UINT64_MAX) << "saturates";
  // A zero divisor must give 0 rather than a division fault.
  EXPECT_EQ(scaleTime(5, 1, 0), 0u);
}

TEST(BusiestProcesses, FirstCallGivesTheLifetimeShare) {
  const std::vector<ProcessReading> now = {
      reading(1, 0, 10 * kSecond, "init", 512),   // 10 s of CPU in 1000 s: 1 %
      reading(2, 900 * kSecond, 150 * kSecond, "two-cores"),  // 150 s in 100 s: 150 %
      reading(3, 1000 * kSecond, 5 * kSecond, "started-now"),  // no time has passed: 0
  };
  // An empty sample has no earlier counters, so CPU time is divided by the time since each start.
  // Memory is a share of the 2048 total: 512 gives 25 %.
  const std::vector<ProcessUsage> top = busiestProcesses(ProcessSample{}, 1000 * kSecond, now, 2048, 5);
  ASSERT_EQ(names(top), (std::vector<std::string>{"two-cores", "init", "started-now"}));
  EXPECT_DOUBLE_EQ(top[0].cpu, 150);
  EXPECT_DOUBLE_EQ(top[1].cpu, 1);
  EXPECT_DOUBLE_EQ(top[1].memory, 25);
  EXPECT_EQ(top[2].cpu, 0);
}

TEST(BusiestProcesses, LaterCallsMeasureSinceThePreviousSample) {
  ProcessSample previous;
  previous.takenAt = 100 * kSecond;
  // Each entry is pid, start time, CPU time, listed in rising pid order as sampleOf returns them.
  previous.procs = {{10, 5 * kSecond, 20 * kSecond}, {11, 6 * kSecond, 1 * kSecond}, {12, 7 * kSecond, 9 * kSecond}};
  const std::uint64_t now = 102 * kSecond;
  struct Case {
    const char* what;
    ProcessReading proc;
    double want;
  };
  const std::vector<Case> cases = {
      {"same process, one second of CPU in two", reading(10, 5 * kSecond, 21 * kSecond, "a"), 50},
      {"idle since", reading(11, 6 * kSecond, 1 * kSecond, "b"), 0},
      {"counters went backwards", reading(12, 7 * kSecond, 8 * kSecond, "c"), 0},
      {"pid reused by a process started since", reading(11, 101 * kSecond, kSecond / 2, "d"), 25},
      {"started since", reading(13, 100 * kSecond, 3 * kSecond, "e"), 150},
      {"missed last time, running before: lifetime", reading(14, 2 * kSecond, 50 * kSecond, "f"), 50},
  };
  for (const Case& c : cases) {
    const std::vector<ProcessUsage> top = busiestProcesses(previous, now, {c.proc}, 0, 5);
    ASSERT_EQ(top.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(top[0].cpu, c.want) << c.what;
    // Both rss and total are 0 here; a plain division would give NaN, which fails this comparison.
    EXPECT_EQ(top[0].memory, 0) << "no memory total";
  }
}

TEST(BusiestProcesses, KeepsTheLimitBusiestFirst) {
  // 600 processes, pid n with n seconds of CPU, shuffled by a fixed stride.
  std::vector<ProcessReading> now;
  for (int i = 0; i < 600; ++i) {
    // 7 and 600 share no factor, so each pid from 1 to 600 comes up exactly once.
    const int pid = (i * 7) % 600 + 1;
    now.push_back(reading(pid, 0, static_cast<std::uint64_t>(pid) * kSecond, "p" + std::to_string(pid)));
  }
  const std::vector<ProcessUsage> top = busiestProcesses(ProcessSample{}, 1000 * kSecond, now, 0, 5);
  EXPECT_EQ(names(top), (std::vector<std::string>{"p600", "p599", "p598", "p597", "p596"}));
  EXPECT_DOUBLE_EQ(top[0].cpu, 60);
  EXPECT_TRUE(busiestProcesses(ProcessSample{}, kSecond, {}, 0, 5).empty());
  EXPECT_TRUE(busiestProcesses(ProcessSample{}, kSecond, now, 0, 0).empty());
}

TEST(SampleOf, KeepsOnlyThisCallsProcessesSortedByPid) {
  // The readings go in with pid 30 first, so the order checked below has to come from sorting.
  const ProcessSample s = sampleOf(7, {reading(30, 1, 2, "x"), reading(4, 3, 4, "y")});
  EXPECT_EQ(s.takenAt, 7u);
  ASSERT_EQ(s.procs.size(), 2u);
  EXPECT_EQ(s.procs[0].pid, 4);
  EXPECT_EQ(s.procs[0].cpuTime, 4u);
  EXPECT_EQ(s.procs[1].pid, 30);
  EXPECT_EQ(s.procs[1].startTime, 1u);
}

}  // namespace
}  // namespace dorvik::sysinfo
