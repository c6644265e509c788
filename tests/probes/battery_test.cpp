/*
 * Checks battery collection from raw text to finished records, with commands, clock and system
 * files replaced by fakes. The parser is tested on pmset text alone; most other tests use a
 * fixture whose PowerReportCache holds the system_profiler report that the battery and thermal
 * probes share. collectBatteries prefers pmset, adds health and cycle count from that report, and
 * turns to the Linux power-supply class when pmset yields no battery. The cache tests move time
 * with the fake clock and call newCycle before each rerun they expect.
 */
#include "probes/battery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/fake_deps.hpp"
#if defined(__linux__)
#include "platform/sysinfo/linux_sysinfo.hpp"
#endif

namespace dorvik {
namespace {

using namespace std::string_literals;
using testing::FakeDeps;
using testing::readFixture;

const std::vector<std::string> kPMSetArgs{"-g", "batt"};
const std::vector<std::string> kPowerArgs{"SPPowerDataType"};

// The fake facility has no power-supply class unless a test gives it one, and a test that
// reads one points the Linux backend at a fixture tree, never at the machine.
struct BatteryProbe : ::testing::Test {
  FakeDeps fake;
  // Has to stay below fake: members are initialised in the order of their declaration, and this
  // one is made from it.
  Deps deps = fake.deps();
  // New for each test, so no report is carried over from one test to the next.
  PowerReportCache power;
};

struct PMSetCase {
  const char* name;
  std::string raw;
  std::vector<BatteryStatus> want;  // Health "Good", CycleCount 7 unless the raw gives none
};

TEST(ParsePMSet, Lines) {
  // In "x abc%; 50%; charging;" the first field with a percent sign is not a number, so the whole
  // line is dropped and only the 30 of the next line remains. An estimate is the field before
  // "remaining", so in "1:00 remaining 2:00 remaining 9%" the later 2:00 replaces 1:00.
  const std::vector<PMSetCase> cases = {
      {"discharging with estimate",
       readFixture("battery/pmset_discharging.txt"),
       {{85, "discharging", "4:32", "Good", 7}}},
      {"charged", readFixture("battery/pmset_charged.txt"), {{100, "charged", "0:00", "Good", 7}}},
      {"two-word state keeps its first word",
       readFixture("battery/pmset_ac_attached.txt"),
       {{80, "AC", "", "Good", 7}}},
      {"percentage as last field", "-InternalBattery-0\t42%", {{42, "Unknown", "", "Good", 7}}},
      {"estimate carries to a later line",
       readFixture("battery/pmset_two_batteries.txt"),
       {{72, "discharging", "3:05", "Good", 7}, {64, "discharging", "3:05", "Good", 7}}},
      {"desktop heading only", readFixture("battery/pmset_desktop.txt"), {}},
      {"malformed percentage skips the line; later fields not tried",
       "x abc%; 50%; charging;\n 30%; charging;",
       {{30, "charging", "", "Good", 7}}},
      {"remaining as first field is no estimate", "remaining 12%; charging", {{12, "charging", "", "Good", 7}}},
      {"last remaining of the line wins", "1:00 remaining 2:00 remaining 9%; x", {{9, "x", "2:00", "Good", 7}}},
      {"nan and inf are not numbers", "nan%; a\ninf%; b\n0x10%; c", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    // Health and cycle count are not in pmset's text; the caller passes them in, and every record
    // of the result gets the same pair.
    auto got = parsePMSet(c.raw, "Good", 7);
    // Stops the test on a wrong size, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Percent, c.want[i].Percent) << c.name;
      EXPECT_EQ(got[i].Status, c.want[i].Status) << c.name;
      EXPECT_EQ(got[i].TimeLeft, c.want[i].TimeLeft) << c.name;
      EXPECT_EQ(got[i].Health, c.want[i].Health) << c.name;
      EXPECT_EQ(got[i].CycleCount, c.want[i].CycleCount) << c.name;
    }
  }
}

TEST(ParsePMSet, SurvivesHostileBytes) {
  // A megabyte-long estimate followed by a flood of battery lines: the records are capped, so
  // the long text is not copied a million times.
  std::string raw(1 << 20, '9');
  // The s suffix makes this a std::string with its full length; as a plain literal it would end at
  // the NUL and the bytes after it would not be tested.
  raw += " remaining \0\x1b[2J\xff\xfe\n;%;\n%"s;
  for (int i = 0; i < 100000; ++i) raw += "\n 1%";
  // The health text is large as well (64 KiB), because it too is copied into each record.
  auto got = parsePMSet(raw, std::string(1 << 16, 'h'), 0);
  // 100,000 lines carry a battery but 16 records are the limit, so the 1 MiB estimate is copied
  // about 16 times.
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[0].TimeLeft.size(), std::size_t{1} << 20);
  // The percentage is the last field of its line, so no state follows it.
  EXPECT_EQ(got[0].Status, "Unknown");
}

TEST_F(BatteryProbe, PowerReportGivesHealthAndCycles) {
  fake.runner.on("system_profiler", kPowerArgs, readFixture("battery/sp_power.txt"));
  auto [health, cycles] = getCachedPowerData(deps, power);
  EXPECT_EQ(health, "Normal");
  EXPECT_EQ(cycles, 412);
}

TEST_F(BatteryProbe, PowerReportLineRules) {
  // The cycle count goes from 5 to 9 and then to 0: a value out of range replaces the earlier one
  // instead of leaving it. The condition keeps "Service Recommended", since the line after it has
  // a second colon in its value.
  fake.runner.on("system_profiler", kPowerArgs,
                 "Cycle Count: 5\nCondition: Fair\n"
                 "Cycle count: 9\n"          // later line overrides, label case ignored
                 "CONDITION: Service Recommended\n"
                 "Condition: at 10:30: bad\n"  // two colons: ignored
                 "Cycle Count: 99999999999999999999\n");  // out of range: 0
  auto [health, cycles] = getCachedPowerData(deps, power);
  EXPECT_EQ(health, "Service Recommended");
  EXPECT_EQ(cycles, 0);
}

TEST_F(BatteryProbe, NoPowerReportGivesEmptyHealth) {
  fake.runner.fail("system_profiler", kPowerArgs);
  auto [health, cycles] = getCachedPowerData(deps, power);
  // Empty, not a word such as "Unknown": a caller can tell that there was no report.
  EXPECT_EQ(health, "");
  EXPECT_EQ(cycles, 0);
}

TEST_F(BatteryProbe, PowerReportCachedForThirtySeconds) {
  fake.runner.on("system_profiler", kPowerArgs, "Cycle Count: 1\n");
  EXPECT_EQ(getSystemPowerOutput(deps, power), "Cycle Count: 1\n");
  // From here on a new run would show a different text, so the output tells whether the cache or
  // the command answered.
  fake.runner.on("system_profiler", kPowerArgs, "Cycle Count: 2\n");
  // One millisecond short of the limit: the report is still served although a new cycle has begun.
  fake.clock.advance(std::chrono::milliseconds(29999));
  power.newCycle();
  EXPECT_EQ(getSystemPowerOutput(deps, power), "Cycle Count: 1\n");
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 1);
  // At exactly 30,000 ms the report is too old, so the limit itself is already outside.
  fake.clock.advance(std::chrono::milliseconds(1));
  power.newCycle();
  EXPECT_EQ(getSystemPowerOutput(deps, power), "Cycle Count: 2\n");
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 2);
  ASSERT_TRUE(fake.runner.calls().back().hadDeadline);
}

TEST_F(BatteryProbe, FailedRefreshServesStaleReportAndRetriesNextCycle) {
  fake.runner.on("system_profiler", kPowerArgs, "Condition: Normal\n");
  // Fills the cache with a good report; the run counts below start from this one.
  getSystemPowerOutput(deps, power);
  fake.runner.fail("system_profiler", kPowerArgs, "signal: killed");  // as at the deadline
  // Past the 30 seconds, so that the cache has to try the command again.
  fake.clock.advance(std::chrono::seconds(31));
  for (int cycle = 1; cycle <= 2; ++cycle) {
    power.newCycle();
    // The battery and the thermal task of one cycle: one run, the stale report for both.
    EXPECT_EQ(getSystemPowerOutput(deps, power), "Condition: Normal\n");
    EXPECT_EQ(getSystemPowerOutput(deps, power), "Condition: Normal\n");
    // One run to fill the cache plus one for each cycle: 2 after the first and 3 after the second.
    // The second call of a cycle does not repeat a run that has just failed.
    EXPECT_EQ(fake.runner.timesRun("system_profiler"), 1 + cycle);
  }
  // The clock has not moved since the failures, so the new report arrives because a failed run
  // does not restart the 30 seconds.
  fake.runner.on("system_profiler", kPowerArgs, "Condition: Service Recommended\n");
  power.newCycle();
  EXPECT_EQ(getSystemPowerOutput(deps, power), "Condition: Service Recommended\n");
}

TEST_F(BatteryProbe, EmptyReportIsNotCachedPastItsCycle) {
  fake.runner.on("system_profiler", kPowerArgs, "");
  getSystemPowerOutput(deps, power);
  getSystemPowerOutput(deps, power);
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 1);
  // The clock stands still in this test, so the second run comes from the new cycle alone: an
  // empty report does not get the 30 seconds of a good one.
  power.newCycle();
  getSystemPowerOutput(deps, power);
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 2);
}

// A runner whose power report takes a while, so two callers overlap inside the cache.
class SlowReportRunner final : public exec::Runner {
 public:
  // Atomic because the two tasks may call runCmd from their threads at the same time.
  std::atomic<int> reportRuns{0};
  exec::CmdOutput runCmd(const exec::Context&, const std::string& name, const std::vector<std::string>& args) override {
    if (name == "system_profiler" && args == kPowerArgs) {
      ++reportRuns;
      // Keeps the first run going long enough for the other thread to ask for the report
      // meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      // Holds the battery's lines and the fan's line, so each task can show that it received the
      // report.
      return {"Cycle Count: 3\nCondition: Normal\nFan Speed: 1500 rpm\n", std::nullopt};
    }
    if (name == "pmset") return {readFixture("battery/pmset_discharging.txt"), std::nullopt};
    return {"", Error("not here")};
  }
  bool commandExists(const std::string& name) override { return name == "pmset"; }
};

TEST_F(BatteryProbe, BatteryAndThermalTasksShareOneReportRun) {
  SlowReportRunner runner;
  // Replaces the fake runner for both tasks. The runner is a local of the test, so the threads
  // have to be joined before it ends.
  deps.runner = &runner;
  Result<std::vector<BatteryStatus>> batts;
  ThermalStatus thermal;
  std::thread a([&] { batts = collectBatteries(deps, power); });
  ToolFailureMemory failures;
  std::thread b([&] { thermal = collectThermal(deps, power, failures); });
  // Both results are written by the threads and may be read only after the joins.
  a.join();
  b.join();
  // The caller that comes second waits for the running report or finds it cached; it does not
  // start its own.
  EXPECT_EQ(runner.reportRuns.load(), 1);
  ASSERT_EQ(batts.value.size(), 1u);
  EXPECT_EQ(batts.value[0].CycleCount, 3);
  EXPECT_EQ(thermal.FanSpeed, 1500);
}

TEST_F(BatteryProbe, PMSetBatteryEnrichedFromReport) {
  fake.runner.on("pmset", kPMSetArgs, readFixture("battery/pmset_discharging.txt"));
  fake.runner.on("system_profiler", kPowerArgs, readFixture("battery/sp_power.txt"));
  // A second battery with other values: finding 85 and "discharging" below, not 57 and "Charging",
  // shows that pmset wins when both have data.
  sysinfo::PowerSupplyFiles linuxBattery;
  linuxBattery.capacity = "57\n";
  linuxBattery.status = "Charging\n";
  fake.sys.powerSupplies = success(std::vector<sysinfo::PowerSupplyFiles>{linuxBattery});
  auto r = collectBatteries(deps, power);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0].Percent, 85);
  EXPECT_EQ(r.value[0].Status, "discharging");
  EXPECT_EQ(r.value[0].TimeLeft, "4:32");
  EXPECT_EQ(r.value[0].Health, "Normal");
  EXPECT_EQ(r.value[0].CycleCount, 412);
  // pmset is bounded so that a hung power manager cannot stall the refresh.
  auto calls = fake.runner.calls();
  // pmset has to be the first command run; the power report comes after it.
  ASSERT_EQ(calls.front().name, "pmset");
  EXPECT_TRUE(calls.front().hadDeadline);
}

#if defined(__linux__)
// Fixture trees of the power-supply class, read through the Linux backend.
using testing::fixturePath;

TEST_F(BatteryProbe, LinuxPowerSupplyFallback) {
  sysinfo::LinuxSystemInfo sys(fixturePath("battery/sysfs"));
  deps.sys = &sys;
  struct Variant {
    const char* name;
    std::function<void()> arrange;
  };
  // Three ways for pmset to give nothing: absent, failing, or printing only its heading. They run
  // in this order on the same fake, each arrangement replacing the one before, and all must lead
  // to the same batteries.
  const std::vector<Variant> variants = {
      {"no pmset", [] {}},
      {"pmset fails", [&] { fake.runner.fail("pmset", kPMSetArgs); }},
      {"pmset shows no battery",
       [&] { fake.runner.on("pmset", kPMSetArgs, readFixture("battery/pmset_desktop.txt")); }},
  };
  for (const auto& v : variants) {
    v.arrange();
    auto r = collectBatteries(deps, power);
    ASSERT_TRUE(r.ok()) << v.name;
    // BAT2 has no capacity and BAT3's cannot be read; BAT10 sorts between BAT1 and BAT2.
    ASSERT_EQ(r.value.size(), 3u) << v.name;
    EXPECT_EQ(r.value[0].Percent, 57) << v.name;
    EXPECT_EQ(r.value[0].Status, "Discharging");
    EXPECT_EQ(r.value[1].Percent, 100);
    EXPECT_EQ(r.value[1].Status, "Unknown");
    // A capacity of 0 is a valid reading and keeps its record, unlike a capacity that is missing.
    EXPECT_EQ(r.value[2].Percent, 0);
    EXPECT_EQ(r.value[2].Status, "Charging");
    // Without a power report, the fields that the class files do not fill stay empty or zero.
    for (const auto& b : r.value) {
      EXPECT_EQ(b.TimeLeft, "");
      EXPECT_EQ(b.Health, "");
      EXPECT_EQ(b.CycleCount, 0);
    }
  }
}
#endif

TEST_F(BatteryProbe, NoBatteryAnywhere) {
  fake.runner.on("pmset", kPMSetArgs, readFixture("battery/pmset_desktop.txt"));
  auto r = collectBatteries(deps, power);
  // The list is empty and an error is set as well, so a caller can tell a machine without a
  // battery from a successful reading.
  EXPECT_TRUE(r.value.empty());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err->text(), "no battery data found");
}

class ThrowingRunner final : public exec::Runner {
 public:
  exec::CmdOutput runCmd(const exec::Context&, const std::string&, const std::vector<std::string>&) override {
    throw std::runtime_error("runner exploded");
  }
  // Claims every command exists, so that the probe does go on to run one and meets the exception.
  bool commandExists(const std::string&) override { return true; }
};

TEST_F(BatteryProbe, FaultNeverLeavesTheProbe) {
  ThrowingRunner runner;
  deps.runner = &runner;
  auto r = collectBatteries(deps, power);
  EXPECT_TRUE(r.value.empty());
  ASSERT_FALSE(r.ok());
  // The exception is caught inside collectBatteries and becomes an ordinary error, with its what()
  // text after the fixed prefix.
  EXPECT_EQ(r.err->text(), "battery collection failed: runner exploded");
}

}  // namespace
}  // namespace dorvik
