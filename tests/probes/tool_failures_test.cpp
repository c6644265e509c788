// The memory of tool runs that fail for good: what counts as such a failure, how long it is
// remembered, and that the probes go on as after any failed run.
#include "probes/tool_failures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "probes/battery.hpp"
#include "probes/cpu.hpp"
#include "probes/process.hpp"
#include "support/fake_deps.hpp"

namespace dorvik {
namespace {

using std::chrono::seconds;
using testing::FakeDeps;

// What the tools write when they refuse, as their versions print it.
const char* const kProcpsRefusal =
    "error: unsupported SysV option\n\nUsage:\n ps [options]\n\n Try 'ps --help <simple|list|output|threads|misc|all>'\n";
const char* const kProcpsSysctlUnknown =
    "sysctl: cannot stat /proc/sys/machdep/xcpm/cpu_thermal_level: No such file or directory\n";
const char* const kBSDSysctlUnknown = "sysctl: unknown oid 'machdep.xcpm.cpu_thermal_level'\n";

const std::vector<std::string> kPSList = {"-Aceo", "pcpu,pmem,comm", "-r"};
const std::vector<std::string> kLevel = {"-n", "machdep.xcpm.cpu_thermal_level"};
const std::vector<std::string> kTopology = {"-n", "hw.perflevel0.logicalcpu", "hw.perflevel0.name",
                                            "hw.perflevel1.logicalcpu", "hw.perflevel1.name"};

exec::CmdOutput failed(const std::string& err, const std::string& errOut) { return {"", Error(err), errOut}; }

TEST(FailedLastingly, ToldByExitStatusAndMessage) {
  struct Case {
    const char* what;
    exec::CmdOutput run;
    LastingFailure kind;
    bool want;
  };
  const Case cases[] = {
      {"procps ps, BSD options", failed("exit status 1", kProcpsRefusal), LastingFailure::refusedArguments, true},
      {"BusyBox ps", failed("exit status 1", "ps: invalid option -- 'A'\nBusyBox v1.36\n"),
       LastingFailure::refusedArguments, true},
      {"BSD getopt", failed("exit status 1", "ps: illegal option -- z\nusage: ps [-AaCcEefhjlMmrSTvwXx]\n"),
       LastingFailure::refusedArguments, true},
      {"ps that could not read the process table", failed("exit status 1", "ps: sysctl: Cannot allocate memory\n"),
       LastingFailure::refusedArguments, false},
      {"procps sysctl, unknown key", failed("exit status 1", kProcpsSysctlUnknown), LastingFailure::unknownSysctlKey,
       true},
      {"macOS sysctl, unknown key", failed("exit status 4", kBSDSysctlUnknown), LastingFailure::unknownSysctlKey, true},
      {"sysctl refused the read", failed("exit status 1", "sysctl: permission denied on key 'kernel.x'\n"),
       LastingFailure::unknownSysctlKey, false},
      {"a usage text is no unknown key", failed("exit status 1", kProcpsRefusal), LastingFailure::unknownSysctlKey,
       false},
      {"an unknown key is no refusal", failed("exit status 1", kBSDSysctlUnknown), LastingFailure::refusedArguments,
       false},
      // The runner hands back no message for these.
      {"deadline", failed("context deadline exceeded", ""), LastingFailure::refusedArguments, false},
      {"signal", failed("signal: killed", ""), LastingFailure::unknownSysctlKey, false},
      {"not on PATH", failed("exec: \"ps\": executable file not found in $PATH", ""), LastingFailure::refusedArguments,
       false},
      {"success with noise", exec::CmdOutput{"1\n", std::nullopt, kBSDSysctlUnknown}, LastingFailure::unknownSysctlKey,
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(failedLastingly(c.run, c.kind), c.want) << c.what;
}

struct Memory : ::testing::Test {
  FakeDeps fake;
  Deps deps = fake.deps();
  ToolFailureMemory memory;

  exec::CmdOutput runLevel() {
    return memory.run(deps, std::chrono::milliseconds(500), "sysctl", kLevel, LastingFailure::unknownSysctlKey);
  }
};

TEST_F(Memory, ALastingFailureIsServedForJustUnderTenMinutes) {
  fake.runner.fail("sysctl", kLevel, "exit status 1", kProcpsSysctlUnknown);
  EXPECT_EQ(runLevel().err->text(), "exit status 1");
  fake.clock.advance(seconds(599));
  const exec::CmdOutput again = runLevel();
  ASSERT_TRUE(again.err);
  EXPECT_EQ(again.err->text(), "exit status 1") << "the same error as the run gave";
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 1);

  // Forgotten at 600 s: a kernel that now knows the key is seen.
  fake.runner.on("sysctl", kLevel, "12\n");
  fake.clock.advance(seconds(1));
  EXPECT_EQ(runLevel().out, "12\n");
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 2);
  EXPECT_EQ(runLevel().out, "12\n");
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 3) << "a working tool runs every time";
}

TEST_F(Memory, OtherFailuresAndOtherCallsAreRunAgain) {
  fake.runner.fail("sysctl", kLevel, "context deadline exceeded");
  runLevel();
  runLevel();
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 2) << "a deadline is retried on the next cycle";

  fake.runner.fail("sysctl", kLevel, "exit status 1", kBSDSysctlUnknown);
  runLevel();
  fake.runner.on("sysctl", {"-n", "hw.ncpu"}, "8\n");
  EXPECT_EQ(
      memory.run(deps, std::chrono::milliseconds(500), "sysctl", {"-n", "hw.ncpu"}, LastingFailure::unknownSysctlKey)
          .out,
      "8\n");
  runLevel();
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 4) << "only the failed call itself is held back";

  // A clock set back does not stretch the period.
  fake.clock.advance(-seconds(5));
  runLevel();
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 5);

  memory.reset();
  runLevel();
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 6);
}

TEST(LastingFailures, ProcessListGoesStraightToTheFacility) {
  FakeDeps fake;
  Deps deps = fake.deps();
  ToolFailureMemory failures;
  fake.runner.fail("ps", kPSList, "exit status 1", kProcpsRefusal);
  fake.sys.topProcs = success(std::vector<sysinfo::ProcessUsage>{{"busy", 42, 1}});
  sysinfo::ProcessSample previous;
  for (int cycle = 0; cycle < 3; ++cycle) {
    std::vector<ProcessInfo> procs = collectTopProcesses(deps, previous, failures);
    ASSERT_EQ(procs.size(), 1u);
    EXPECT_EQ(procs[0].Name, "busy");
    fake.clock.advance(seconds(1));
  }
  EXPECT_EQ(fake.runner.timesRun("ps"), 1);
  EXPECT_EQ(fake.sys.procSamplesSeen.size(), 3u) << "the fallback runs on every cycle as before";
}

TEST(LastingFailures, ThermalProbeWithoutGaugeOrThermalLevel) {
  FakeDeps fake;
  Deps deps = fake.deps();
  PowerReportCache power;
  ToolFailureMemory failures;
  // No ioreg on PATH: the gauge pipeline is not started, and the level is asked as after an
  // empty gauge; the kernel does not know the level's key.
  fake.runner.on("sh", {"-c", "ioreg -rn AppleSmartBattery | awk '/\"Temperature\"/ {print $3}'"}, "3055\n");
  fake.runner.fail("sysctl", kLevel, "exit status 1", kProcpsSysctlUnknown);
  for (int cycle = 0; cycle < 3; ++cycle) {
    power.newCycle();
    EXPECT_EQ(collectThermal(deps, power, failures).CPUTemp, 0.0);
    fake.clock.advance(seconds(1));
  }
  EXPECT_EQ(fake.runner.timesRun("sh"), 0);
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 1);

  fake.runner.on("sysctl", kLevel, "10\n");
  fake.clock.advance(seconds(600));
  power.newCycle();
  EXPECT_EQ(collectThermal(deps, power, failures).CPUTemp, 50.0);
}

TEST(LastingFailures, CoreTopologyUnknownKeysAskedOncePerPeriod) {
  FakeDeps fake;
  Deps deps = fake.deps();
  TopologyCache topology;
  ToolFailureMemory failures;
  fake.runner.fail("sysctl", kTopology, "exit status 4",
                   "sysctl: unknown oid 'hw.perflevel0.logicalcpu'\nsysctl: unknown oid 'hw.perflevel0.name'\n");
  for (int cycle = 0; cycle < 599; ++cycle) {
    EXPECT_EQ(getCoreTopology(deps, topology, failures), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    fake.clock.advance(seconds(1));
  }
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 1);
  fake.clock.advance(seconds(1));
  getCoreTopology(deps, topology, failures);
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 2);
}

}  // namespace
}  // namespace dorvik
