// Memory probe: facility figures, swap that may be missing, and the pressure word.
#include "probes/memory.hpp"

#include <string>

#include <gtest/gtest.h>

#include <optional>

#include "support/fake_deps.hpp"
#include "support/units.hpp"

namespace dorvik {
namespace {

using testing::FakeDeps;
using testing::readFixture;

using testing::GiB;

TEST(CollectMemory, FillsEveryFieldFromTheFacilityAndTheTool) {
  FakeDeps f;
  // The figures agree with one another: 12 of 16 GiB is 75%, and 1 of 4 GiB of swap is 25%.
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
  // One collection costs a single tool run, and that run must carry a deadline so that a hanging
  // tool cannot block the probe.
  ASSERT_EQ(f.runner.calls().size(), 1U);
  EXPECT_TRUE(f.runner.calls()[0].hadDeadline);
}

TEST(CollectMemory, MissingSwapAndMissingToolAreNoError) {
  // A swap query that fails and a machine without swap must give the same record: zeros for swap,
  // with the other figures intact and no error.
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

// Virtual memory is left unscripted, so the fake reports it as failing. It is the one required
// source: swap and the tool are both ready here, yet neither shows in the record and the tool is
// not even run.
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
  // Severity decides, not position: critical beats warn, and warn beats normal even when normal is
  // printed first. Text with none of these words gives an empty level, which callers can take as
  // "unknown".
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
  // No kernel stall is scripted either, so nothing can stand in for the failed run.
  EXPECT_EQ(getMemoryPressure(deps), "");
}

TEST(PressureFromStall, Thresholds) {
  struct Case {
    double some, full;
    const char* want;
  };
  // The two shares have separate limits, both inclusive. A full share of 60 or more is critical,
  // and otherwise a some share of 10 or more is warn. So 95 with 59.99 stays at warn, because a
  // high some share alone does not reach critical, and 9.99 with 5 is still normal.
  const Case cases[] = {
      {0, 0, "normal"},    {9.99, 5, "normal"},  {10, 0, "warn"},
      {95, 59.99, "warn"}, {60, 60, "critical"}, {100, 100, "critical"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "some " << c.some << ", full " << c.full);
    EXPECT_EQ(pressureFromStall({c.some, c.full}), c.want);
  }
}

// The kernel's stall stands in only where memory_pressure names no level.
TEST(GetMemoryPressure, TheKernelsStallWhereTheToolGivesNoLevel) {
  struct Case {
    const char* name;
    std::optional<std::string> tool;  // nullopt: missing
    bool psi;
    const char* want;
  };
  // The scripted stall would read as critical, since its full share of 70 is above the limit of
  // 60. That makes the source visible in each result: "normal" can only have come from the tool,
  // and "critical" only from the kernel.
  const Case cases[] = {
      {"the tool's level stands", "System-wide memory free percentage: 80%\nnormal", true, "normal"},
      {"no tool: the stall", std::nullopt, true, "critical"},
      {"the tool names no level: the stall", "The system has 17179869184 (4194304 pages)", true, "critical"},
      {"no tool and no stall: no level", std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeps f;
    // Leaving the command unregistered is how a missing tool is expressed, which differs from one
    // that runs and prints no level.
    if (c.tool) f.runner.on("memory_pressure", {}, *c.tool);
    if (c.psi) f.sys.stall = success(sysinfo::MemoryStall{90, 70});
    Deps deps = f.deps();
    EXPECT_EQ(getMemoryPressure(deps), c.want);
  }
}

}  // namespace
}  // namespace dorvik
