// The macOS backend's task records as readings for the busiest-process arithmetic.
#include "platform/sysinfo/darwin_portable/process.hpp"

#include <gtest/gtest.h>

namespace dorvik::sysinfo::darwin {
namespace {

TEST(DarwinProcess, TaskRecordsBecomeNanoseconds) {
  TaskFigures task;
  task.pid = 501;
  task.startSeconds = 1766275200;
  task.startMicros = 250000;
  task.userTime = 24000000;  // one second of 24 MHz units
  task.systemTime = 12000000;
  task.residentBytes = 1 << 20;
  task.name = "WindowServer";

  const ProcessReading appleSilicon = readingFromTask(task, Timebase{125, 3});
  EXPECT_EQ(appleSilicon.counters.pid, 501);
  EXPECT_EQ(appleSilicon.counters.startTime, 1766275200250000000u);
  EXPECT_EQ(appleSilicon.counters.cpuTime, 1500000000u);
  EXPECT_EQ(appleSilicon.residentBytes, 1u << 20);
  EXPECT_EQ(appleSilicon.name, "WindowServer");

  EXPECT_EQ(readingFromTask(task, Timebase{1, 1}).counters.cpuTime, 36000000u) << "Intel: already nanoseconds";

  task.userTime = UINT64_MAX;
  task.startSeconds = UINT64_MAX;
  const ProcessReading huge = readingFromTask(task, Timebase{125, 3});
  EXPECT_EQ(huge.counters.cpuTime, UINT64_MAX) << "saturates instead of wrapping";
  EXPECT_EQ(huge.counters.startTime, UINT64_MAX);
}

TEST(DarwinProcess, TwoSamplesOfTaskRecordsGiveTheShare) {
  // A task that used 1.2 s of CPU in the 1.2 s between two calls: one full CPU.
  TaskFigures task;
  task.pid = 7;
  task.startSeconds = 100;
  task.name = "yes";
  const Timebase tb{125, 3};
  const std::uint64_t t0 = wallNanos(200, 0);
  ProcessSample previous = sampleOf(t0, {readingFromTask(task, tb)});
  task.userTime = 28800000;  // 1.2 s
  const std::vector<ProcessUsage> top =
      busiestProcesses(previous, wallNanos(201, 200000000), {readingFromTask(task, tb)}, 0, 5);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_NEAR(top[0].cpu, 100, 1e-9);
}

}  // namespace
}  // namespace dorvik::sysinfo::darwin
