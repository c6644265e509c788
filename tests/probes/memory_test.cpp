// Memory probe: facility figures, swap that may be missing, and the pressure word.
#include "probes/memory.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/fake_deps.hpp"

namespace dorvik {
namespace {

using testing::FakeDeps;
using testing::readFixture;

constexpr std::uint64_t GiB = 1ULL << 30;

TEST(CollectMemory, FillsEveryFieldFromTheFacilityAndTheTool) {
  FakeDeps f;
  f.sys.vm = success(sysinfo::VirtualMemory{16 * GiB, 12 * GiB, 75.0});
  f.sys.swap = success(sysinfo::SwapMemory{4 * GiB, 1 * GiB, 3 * GiB, 25.0});
  f.runner.on("memory_pressure", {}, readFixture("memory/memory_pressure_warning.txt"));
  Deps deps = f.deps();

  Result<MemoryStatus> r = collectMemory(deps);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.Total, 16 * GiB);
  EXPECT_EQ(r.value.Used, 12 * GiB);
  EXPECT_DOUBLE_EQ(r.value.UsedPercent, 75.0);
  EXPECT_EQ(r.value.SwapTotal, 4 * GiB);
  EXPECT_EQ(r.value.SwapUsed, 1 * GiB);
  EXPECT_EQ(r.value.Pressure, "warn");
  ASSERT_EQ(f.runner.calls().size(), 1U);
  EXPECT_TRUE(f.runner.calls()[0].hadDeadline);
}

TEST(CollectMemory, MissingSwapAndMissingToolAreNoError) {
  for (bool swapFails : {true, false}) {
    SCOPED_TRACE(swapFails ? "swap fails" : "no swap configured");
    FakeDeps f;
    f.sys.vm = success(sysinfo::VirtualMemory{8 * GiB, 2 * GiB, 25.0});
    f.sys.swap = swapFails ? failure<sysinfo::SwapMemory>(Error("swap unavailable")) : success(sysinfo::SwapMemory{});
    Deps deps = f.deps();  // memory_pressure is not on this machine
    Result<MemoryStatus> r = collectMemory(deps);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.SwapUsed, 0U);
    EXPECT_EQ(r.value.SwapTotal, 0U);
    EXPECT_EQ(r.value.Total, 8 * GiB);
    EXPECT_EQ(r.value.Pressure, "");
  }
}

TEST(CollectMemory, FailingFacilityGivesAnAllZeroRecordAndItsError) {
  FakeDeps f;
  f.sys.swap = success(sysinfo::SwapMemory{4 * GiB, 1 * GiB, 3 * GiB, 25.0});
  f.runner.on("memory_pressure", {}, readFixture("memory/memory_pressure_warning.txt"));
  Deps deps = f.deps();
  Result<MemoryStatus> r = collectMemory(deps);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err->text(), "virtual memory unavailable");
  EXPECT_EQ(r.value.Total, 0U);
  EXPECT_EQ(r.value.SwapTotal, 0U);
  EXPECT_EQ(r.value.Pressure, "");
  EXPECT_TRUE(f.runner.calls().empty());
}

TEST(ParseMemoryPressure, MostSevereWordWinsInAnyCase) {
  struct Case {
    const char* name;
    std::string out;
    const char* want;
  };
  const Case cases[] = {
      {"figures only", readFixture("memory/memory_pressure_figures.txt"), ""},
      {"WARNING in capitals", readFixture("memory/memory_pressure_warning.txt"), "warn"},
      {"normal and critical", readFixture("memory/memory_pressure_normal_critical.txt"), "critical"},
      {"Normal", readFixture("memory/memory_pressure_normal.txt"), "normal"},
      {"warn beats normal", "normal, then warn", "warn"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseMemoryPressure(c.out), c.want);
  }
}

TEST(GetMemoryPressure, AFailingRunIsEmpty) {
  FakeDeps f;
  f.runner.fail("memory_pressure", {}, "signal: killed");
  Deps deps = f.deps();
  EXPECT_EQ(getMemoryPressure(deps), "");
}

}  // namespace
}  // namespace dorvik
