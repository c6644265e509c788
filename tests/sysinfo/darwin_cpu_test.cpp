// Busy percentages from two readings of the per-processor tick counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sysinfo/darwin_portable/cpu.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

using Ticks = CpuTicks;

// The kernel hands over one flat array with four words per processor, so word i of processor p
// sits at p * 4 + i: the idle count of the second processor is word 1 * 4 + 2, here 7000. Nine
// words for two processors is accepted because at least eight are needed.
TEST(DarwinCpuTicks, LoadArrayIsUserSystemIdleNicePerProcessor) {
  // Two processors as the kernel lists them, plus a trailing word the count does not cover.
  const std::vector<std::int32_t> info = {120, 40, 9000, 2, 300, 80, 7000, 0, 99};
  auto ticks = ticksFromLoadInfo(info.data(), info.size(), 2);
  ASSERT_TRUE(ticks.ok());
  ASSERT_EQ(ticks.value.size(), 2u);
  EXPECT_EQ(ticks.value[0].user, 120u);
  EXPECT_EQ(ticks.value[0].system, 40u);
  EXPECT_EQ(ticks.value[0].idle, 9000u);
  EXPECT_EQ(ticks.value[0].nice, 2u);
  EXPECT_EQ(ticks.value[1].user, 300u);
  EXPECT_EQ(ticks.value[1].idle, 7000u);
}

TEST(DarwinCpuTicks, ModeTimesInSecondsPerProcessor) {
  const std::vector<Ticks> ticks = {{250, 50, 1000, 10}, {0, 0, 4294967295u, 0}};
  const std::vector<CPUModeTimes> times = modeTimesFromTicks(ticks, 100);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0].cpu, 0);
  EXPECT_DOUBLE_EQ(times[0].user, 2.5);
  EXPECT_DOUBLE_EQ(times[0].system, 0.5);
  EXPECT_DOUBLE_EQ(times[0].idle, 10.0);
  EXPECT_DOUBLE_EQ(times[0].nice, 0.1);
  EXPECT_FALSE(times[0].kernelModes) << "no I/O wait or interrupt time of its own";
  EXPECT_EQ(times[1].cpu, 1);
  EXPECT_DOUBLE_EQ(times[1].idle, 42949672.95);
  EXPECT_TRUE(modeTimesFromTicks(ticks, 0).empty());
}

// The array type is signed but the counters are not: the bit pattern of -1 stands for 4294967295
// ticks and INT32_MIN for 2147483648. Converting them as signed numbers would turn a long uptime
// into negative times.
TEST(DarwinCpuTicks, CountersAboveTwoToThe31AreUnsigned) {
  const std::vector<std::int32_t> info = {-1, 0, INT32_MIN, 0};
  auto ticks = ticksFromLoadInfo(info.data(), info.size(), 1);
  ASSERT_TRUE(ticks.ok());
  EXPECT_EQ(ticks.value[0].user, 4294967295u);
  EXPECT_EQ(ticks.value[0].idle, 2147483648u);
}

TEST(DarwinCpuTicks, ShortOrMissingLoadArrayFails) {
  const std::vector<std::int32_t> info = {1, 2, 3, 4, 5, 6, 7};  // one word short of two processors
  EXPECT_FALSE(ticksFromLoadInfo(info.data(), info.size(), 2).ok());
  EXPECT_FALSE(ticksFromLoadInfo(info.data(), info.size(), 0).ok());
  // The size claims enough words for two processors, so only a check of the pointer itself can
  // reject this call.
  EXPECT_FALSE(ticksFromLoadInfo(nullptr, 8, 2).ok());
  // A processor count so large that count × 4 would overflow must fail too, not wrap.
  EXPECT_FALSE(ticksFromLoadInfo(info.data(), info.size(), SIZE_MAX / 2).ok());
}

// Each percentage comes from the differences between two readings. In the first case user grows by
// 30, system by 10 and idle by 60, which makes 40 busy ticks of 100. When nothing has changed the
// total is zero, and the answer must be 0 instead of a division by zero.
TEST(DarwinCpuBusy, BusyIsUserSystemNiceOverAllTicks) {
  struct Case {
    const char* name;
    Ticks before, after;
    double percent;
  };
  // A wrap and a step backwards both leave a smaller number and must be told apart. From
  // 0xFFFFFFF0 to 0x0A is 26 ticks modulo 2^32, which beside 26 idle ticks gives 50 percent; from
  // 900 to 100 would be over four billion ticks, so that reading counts as 0.
  const Case cases[] = {
      {"user and system", {1000, 500, 8000, 0}, {1030, 510, 8060, 0}, 40.0},
      {"nice counts as busy", {0, 0, 0, 0}, {0, 0, 75, 25}, 25.0},
      {"idle only", {5, 5, 100, 0}, {5, 5, 200, 0}, 0.0},
      {"fully busy", {5, 5, 100, 0}, {15, 5, 100, 0}, 100.0},
      {"no ticks in between", {7, 7, 7, 7}, {7, 7, 7, 7}, 0.0},
      {"user counter wrapped past 2^32", {0xFFFFFFF0u, 0, 100, 0}, {0x0000000Au, 0, 126, 0}, 50.0},
      {"idle counter went backwards", {100, 100, 5000, 0}, {110, 100, 4000, 0}, 0.0},
      {"user counter went backwards", {900, 100, 5000, 0}, {100, 100, 5100, 0}, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(busyPercent(c.before, c.after), c.percent) << c.name;
}

TEST(DarwinCpuBusy, PerProcessorAndOverall) {
  // Recorded on a four-processor machine, 200 ms apart.
  const std::vector<Ticks> before = {
      {52311, 20110, 901234, 12}, {48000, 19000, 910000, 0}, {3000, 1500, 990000, 0}, {2900, 1400, 991000, 0}};
  const std::vector<Ticks> after = {
      {52321, 20115, 901239, 12}, {48002, 19001, 910017, 0}, {3000, 1500, 990020, 0}, {2900, 1400, 991020, 0}};
  // The first processor gains 10 user, 5 system and 5 idle ticks, hence 15 of 20; the second gains
  // 3 busy ticks of 20.
  auto perCpu = busyPercents(before, after, true);
  ASSERT_TRUE(perCpu.ok());
  ASSERT_EQ(perCpu.value.size(), 4u);
  EXPECT_DOUBLE_EQ(perCpu.value[0], 75.0);
  EXPECT_DOUBLE_EQ(perCpu.value[1], 15.0);
  EXPECT_DOUBLE_EQ(perCpu.value[2], 0.0);
  EXPECT_DOUBLE_EQ(perCpu.value[3], 0.0);

  auto overall = busyPercents(before, after, false);
  ASSERT_TRUE(overall.ok());
  ASSERT_EQ(overall.value.size(), 1u);
  EXPECT_DOUBLE_EQ(overall.value[0], 18.0 / 80.0 * 100.0);  // 18 busy of 80 ticks
}

// The second processor's counters fall from 500 to 0, so it adds neither busy nor total ticks.
// What remains is the first one's 10 busy ticks of 20.
TEST(DarwinCpuBusy, ProcessorWithBackwardCountersIsLeftOutOfTheOverallFigure) {
  const std::vector<Ticks> before = {{100, 0, 100, 0}, {500, 0, 500, 0}};
  const std::vector<Ticks> after = {{110, 0, 110, 0}, {0, 0, 0, 0}};
  auto overall = busyPercents(before, after, false);
  ASSERT_TRUE(overall.ok());
  EXPECT_DOUBLE_EQ(overall.value[0], 50.0);
}

// The two readings are paired by position, so lists of different lengths have no valid pairing in
// either mode, and two empty lists hold nothing to measure.
TEST(DarwinCpuBusy, EmptyOrMismatchedReadingsFail) {
  const std::vector<Ticks> one = {{1, 1, 1, 1}};
  const std::vector<Ticks> two = {{1, 1, 1, 1}, {1, 1, 1, 1}};
  EXPECT_FALSE(busyPercents({}, {}, true).ok());
  EXPECT_FALSE(busyPercents(one, {}, false).ok());
  EXPECT_FALSE(busyPercents(one, two, true).ok());
}

}  // namespace
}  // namespace dorvik::sysinfo::darwin
