#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "probes/battery.hpp"
#include "support/fake_deps.hpp"
#if defined(__linux__)
#include "platform/sysinfo/linux_sysinfo.hpp"
#endif

namespace dorvik {
namespace {

using testing::FakeDeps;
using testing::readFixture;

const std::vector<std::string> kGaugeArgs{"-c", "ioreg -rn AppleSmartBattery | awk '/\"Temperature\"/ {print $3}'"};
const std::vector<std::string> kLevelArgs{"-n", "machdep.xcpm.cpu_thermal_level"};
const std::vector<std::string> kPowerReportArgs{"SPPowerDataType"};

// The fake facility has no power-supply class; a test that reads one points the Linux backend
// at a fixture tree, never at the machine.
struct ThermalProbe : ::testing::Test {
  void SetUp() override { fake.runner.setExists("ioreg", true); }
  FakeDeps fake;
  Deps deps = fake.deps();
  PowerReportCache power;
  ToolFailureMemory failures;
};

#if defined(__linux__)
// Fixture trees of the power-supply class, read through the Linux backend.
using testing::fixturePath;

// Neither Mac source gives a figure (Linux): the first battery that reports its own temperature.
// BAT0 of that tree reports none, BAT1 28.5 °C.
TEST_F(ThermalProbe, BatteryTemperatureWhereNeitherMacSourceGivesOne) {
  sysinfo::LinuxSystemInfo twoBatteries(fixturePath("linux/laptop-two-batteries"));
  deps.sys = &twoBatteries;
  EXPECT_DOUBLE_EQ(collectThermal(deps, power, failures).CPUTemp, 28.5);

  fake.runner.on("sh", kGaugeArgs, "3055\n");
  EXPECT_DOUBLE_EQ(collectThermal(deps, power, failures).CPUTemp, 30.55) << "the gauge's figure stands";

  fake.runner.fail("sh", kGaugeArgs);
  fake.runner.on("sysctl", kLevelArgs, "0\n");
  EXPECT_DOUBLE_EQ(collectThermal(deps, power, failures).CPUTemp, 45.0) << "so does the thermal level's";

  fake.runner.fail("sysctl", kLevelArgs);
  sysinfo::LinuxSystemInfo noTempFiles(fixturePath("battery/sysfs"));
  deps.sys = &noTempFiles;
  EXPECT_DOUBLE_EQ(collectThermal(deps, power, failures).CPUTemp, 0.0);
}
#endif

TEST_F(ThermalProbe, BatteryGaugeWinsAndLevelIsNotRead) {
  fake.runner.on("sh", kGaugeArgs, "3055\n");
  fake.runner.on("sysctl", kLevelArgs, "10\n");
  auto t = collectThermal(deps, power, failures);
  EXPECT_DOUBLE_EQ(t.CPUTemp, 30.55);
  EXPECT_EQ(fake.runner.timesRun("sysctl"), 0);
  EXPECT_EQ(t.GPUTemp, 0);
  EXPECT_EQ(t.FanCount, 0);
  for (const auto& c : fake.runner.calls()) EXPECT_TRUE(c.hadDeadline) << c.name;
}

TEST_F(ThermalProbe, ThermalLevelWhenGaugeGivesNothingUsable) {
  struct Case {
    const char* name;
    std::optional<std::string> gauge;  // nullopt: the pipeline fails
    std::optional<std::string> level;  // nullopt: sysctl fails
    double want;
  };
  const std::vector<Case> cases = {
      {"gauge empty, level 10", "", "10\n", 50.0},
      {"gauge fails, level 0", std::nullopt, "0", 45.0},
      {"level -1", "", "-1\n", 0.0},
      {"sysctl fails", "", std::nullopt, 0.0},
      {"level not a number counts as 0", "", "hot\n", 45.0},
      {"gauge two lines", "3055\n3100\n", "4\n", 47.0},
      {"gauge zero", "0\n", "2", 46.0},
      {"gauge negative", "-300", "2", 46.0},
      {"gauge real, not whole", "30.5", "2", 46.0},
      {"gauge garbage", "\x1b[2J\xff", "2", 46.0},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    Deps d = f.deps();
    PowerReportCache cache;
    ToolFailureMemory failures;
    f.runner.setExists("ioreg", true);
    if (c.gauge) f.runner.on("sh", kGaugeArgs, *c.gauge);
    else f.runner.fail("sh", kGaugeArgs);
    if (c.level) f.runner.on("sysctl", kLevelArgs, *c.level);
    else f.runner.fail("sysctl", kLevelArgs);
    EXPECT_DOUBLE_EQ(collectThermal(d, cache, failures).CPUTemp, c.want) << c.name;
    EXPECT_EQ(f.runner.timesRun("sysctl"), 1) << c.name;
  }
}

TEST_F(ThermalProbe, FanSpeedFromPowerReport) {
  struct Case {
    const char* name;
    std::string report;
    std::int64_t want;
  };
  const std::vector<Case> cases = {
      {"plain", "      Fan Speed: 1200 rpm\n", 1200},
      {"later line overrides", "Fan Speed: 1200 rpm\nFAN SPEED: 2400\n", 2400},
      {"second colon ignored", "Fan Speed: 1200 rpm\nFan speed at 10:30: 900 rpm\n", 1200},
      {"not a number", "Fan Speed: fast\n", 0},
      {"no fan line", readFixture("battery/sp_power.txt"), 0},
      {"no report", "", 0},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    Deps d = f.deps();
    PowerReportCache cache;
    ToolFailureMemory failures;
    if (!c.report.empty()) f.runner.on("system_profiler", kPowerReportArgs, c.report);
    EXPECT_EQ(collectThermal(d, cache, failures).FanSpeed, c.want) << c.name;
  }
}

TEST_F(ThermalProbe, FanSpeedFollowsTheSharedReportCache) {
  fake.runner.on("system_profiler", kPowerReportArgs, "Fan Speed: 1200 rpm\n");
  EXPECT_EQ(collectThermal(deps, power, failures).FanSpeed, 1200);
  fake.runner.on("system_profiler", kPowerReportArgs, "Fan Speed: 3000 rpm\n");
  fake.clock.advance(std::chrono::seconds(10));
  power.newCycle();
  EXPECT_EQ(collectThermal(deps, power, failures).FanSpeed, 1200);
  fake.clock.advance(std::chrono::seconds(20));
  power.newCycle();
  EXPECT_EQ(collectThermal(deps, power, failures).FanSpeed, 3000);
}

TEST_F(ThermalProbe, SensorsKeepOnlyPlausibleReadings) {
  fake.sys.temps = success(std::vector<sysinfo::TemperatureSensor>{{"TC0P", 0.0, 0, 0},
                                                                   {"  gas_gauge_battery ", 35.5, 0, 0},
                                                                   {"PMU tdie1", 150.0, 0, 0},
                                                                   {"hot", 151.0, 0, 0},
                                                                   {"cold", -4.0, 0, 0},
                                                                   {"nan", std::nan(""), 0, 0}});
  auto r = collectSensors(deps);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].Label, "gas gauge battery");
  EXPECT_EQ(r.value[0].Value, 35.5);
  EXPECT_EQ(r.value[0].Unit, "°C");
  EXPECT_EQ(r.value[0].Note, "");
  EXPECT_EQ(r.value[1].Label, "PMU tdie1");
  EXPECT_EQ(r.value[1].Value, 150.0);
}

TEST_F(ThermalProbe, SensorFacilityFailureGivesEmptyListAndError) {
  auto r = collectSensors(deps);
  EXPECT_TRUE(r.value.empty());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err->text(), "sensors unavailable");
}

TEST(PrettifyLabel, Keys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TC0P", "0P"},
      {"  gas_gauge_battery\t", "gas gauge battery"},
      {"tc0p", "tc0p"},
      {"TCTC_x", "TC x"},
      {"TC", ""},
      {"", ""},
      {"Tdie_A__b", "Tdie A  b"},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(prettifyLabel(key), want) << key;
}

}  // namespace
}  // namespace dorvik
