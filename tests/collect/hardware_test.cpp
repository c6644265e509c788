// The hardware summary from system_profiler and sw_vers, and the uptime text.
#include "collect/hardware.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_deps.hpp"
#include "support/units.hpp"

namespace dorvik {
namespace {

using testing::FakeDeps;
using testing::readFixture;

// Checks how collectHardware turns command output into display strings and how formatUptime words
// a number of seconds. A hardware test scripts command answers in a FakeDeps, takes its Deps,
// collects, and compares the strings. Answers are registered under the program name plus its
// argument list, so these two vectors have to equal the arguments that collectHardware passes. The
// later tests take answers away, to show which fields fall back to the machine's own description
// and which end up empty.
const std::vector<std::string> kHardwareDataType = {"SPHardwareDataType"};
const std::vector<std::string> kSwVers = {"-productVersion"};
using testing::GiB;

DiskStatus diskOf(std::uint64_t total) {
  DiskStatus d;
  d.Total = total;
  return d;
}

TEST(CollectHardware, ReadsModelChipVersionAndSizes) {
  FakeDeps f;
  f.runner.on("system_profiler", kHardwareDataType, readFixture("hardware/sp_hardware_apple.txt"));
  f.runner.on("sw_vers", kSwVers, "14.5\n");
  Deps deps = f.deps();

  // RAM and disk sizes come in as arguments, not from the tools. They are divided by 1024-based
  // units but labelled GB, so 16 * GiB reads "16.0 GB".
  HardwareInfo hw = collectHardware(deps, 16 * GiB, {diskOf(500 * GiB), diskOf(2000 * GiB)});
  EXPECT_EQ(hw.Model, "MacBook Pro");
  EXPECT_EQ(hw.CPUModel, "Apple M2 Pro");
  EXPECT_EQ(hw.OSVersion, "macOS 14.5");
  EXPECT_EQ(hw.TotalRAM, "16.0 GB");
  EXPECT_EQ(hw.DiskSize, "500.0 GB");  // the first disk, not the largest

  auto calls = f.runner.calls();
  // ASSERT, because the lines below index calls[0] and calls[1]. The order is checked too:
  // system_profiler runs before sw_vers.
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].name, "system_profiler");
  EXPECT_EQ(calls[1].name, "sw_vers");
  EXPECT_TRUE(calls[0].hadDeadline);
  EXPECT_TRUE(calls[1].hadDeadline);
}

TEST(CollectHardware, LabelLines) {
  struct Case {
    const char* name;
    std::string out;
    std::string model;
    std::string cpuModel;
  };
  // The rows fix the parsing rules: labels match in any letter case, a Chip line beats Processor
  // Name whichever comes first, and a later Chip replaces an earlier one. A line with a second
  // colon is ignored, so "Mac: Studio" leaves "Mac Pro" standing.
  const Case cases[] = {
      {"intel processor name", readFixture("hardware/sp_hardware_intel.txt"), "MacBook Pro", "8-Core Intel Core i9"},
      {"indented chip, processor name after it", "      Chip:   Apple M1  \n  Processor Name: Other\n", "", "Apple M1"},
      {"processor name, then a chip line", "Processor Name: Other\nChip: Apple M3\n", "", "Apple M3"},
      {"a second chip line replaces the first", "Chip: Apple M1\nChip: Apple M1 Max\n", "", "Apple M1 Max"},
      {"value with a colon leaves the field", "Model Name: Mac Pro\nModel Name: Mac: Studio\n", "Mac Pro", ""},
      {"capital labels, value keeps its case", "MODEL NAME: iMac PRO\nCHIP: Apple M4\n", "iMac PRO", "Apple M4"},
      {"no label at all", "Hardware:\n\n    Hardware Overview:\n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeps f;
    f.runner.on("system_profiler", kHardwareDataType, c.out);
    Deps deps = f.deps();
    HardwareInfo hw = collectHardware(deps, 0, {});
    EXPECT_EQ(hw.Model, c.model);
    EXPECT_EQ(hw.CPUModel, c.cpuModel);
  }
}

TEST(CollectHardware, FailingToolsLeaveTheirFieldsEmpty) {
  FakeDeps f;
  f.runner.fail("system_profiler", kHardwareDataType, "signal: killed");
  f.runner.fail("sw_vers", kSwVers);
  Deps deps = f.deps();
  HardwareInfo hw = collectHardware(deps, 0, {});
  EXPECT_EQ(hw.Model, "");
  EXPECT_EQ(hw.CPUModel, "");
  EXPECT_EQ(hw.OSVersion, "");
  // A zero size and an empty disk list still give text, "0 B" and "Unknown", unlike the tool
  // fields, which stay empty.
  EXPECT_EQ(hw.TotalRAM, "0 B");
  EXPECT_EQ(hw.DiskSize, "Unknown");
  EXPECT_EQ(f.runner.timesRun("sw_vers"), 1);  // runs whatever system_profiler gave
}

// Without the Mac's tools (Linux) the machine's own description fills what they would have;
// where the tools answered, it is not consulted at all for those fields.
TEST(CollectHardware, TheMachinesOwnDescriptionWhereTheToolsGiveNothing) {
  const sysinfo::MachineDescription own{"Dell Inc. XPS 13 9310", "11th Gen Intel(R) Core(TM) i7-1185G7",
                                        "Ubuntu 24.04.1 LTS"};
  {
    SCOPED_TRACE("no tools");
    FakeDeps f;
    f.sys.machine = success(own);
    Deps deps = f.deps();
    HardwareInfo hw = collectHardware(deps, 16 * GiB, {diskOf(500 * GiB)});
    EXPECT_EQ(hw.Model, own.model);
    EXPECT_EQ(hw.CPUModel, own.cpuModel);
    EXPECT_EQ(hw.OSVersion, own.osName) << "no \"macOS \" before another system's name";
    EXPECT_EQ(hw.TotalRAM, "16.0 GB");
  }
  {
    SCOPED_TRACE("the tools answered, sw_vers failed");
    FakeDeps f;
    f.runner.on("system_profiler", kHardwareDataType, readFixture("hardware/sp_hardware_apple.txt"));
    // The fallback works field by field: model and chip keep the tool's answer while only the OS
    // name comes from the description.
    f.runner.fail("sw_vers", kSwVers);
    f.sys.machine = success(own);
    Deps deps = f.deps();
    HardwareInfo hw = collectHardware(deps, 0, {});
    EXPECT_EQ(hw.Model, "MacBook Pro");
    EXPECT_EQ(hw.CPUModel, "Apple M2 Pro");
    EXPECT_EQ(hw.OSVersion, own.osName);
  }
  {
    SCOPED_TRACE("neither: empty, as on a Mac whose tools fail");
    FakeDeps f;
    Deps deps = f.deps();
    HardwareInfo hw = collectHardware(deps, 0, {});
    EXPECT_EQ(hw.Model, "");
    EXPECT_EQ(hw.CPUModel, "");
    EXPECT_EQ(hw.OSVersion, "");
  }
}

TEST(FormatUptime, Forms) {
  struct Case {
    std::uint64_t secs;
    const char* want;
  };
  // Seconds are cut off, not rounded: 59 gives "0m" and 3599 gives "59m". Once a larger unit
  // appears, the smaller ones follow even at zero, as in "1d 0h 0m". The last row is the largest
  // 64-bit value, which leaves 25215 seconds after whole days: 7 hours and 15 seconds, so "7h 0m".
  const Case cases[] = {
      {0, "0m"},
      {59, "0m"},
      {60, "1m"},
      {3599, "59m"},
      {3600, "1h 0m"},
      {3660, "1h 1m"},
      {86400, "1d 0h 0m"},
      {90061, "1d 1h 1m"},
      {86399, "23h 59m"},
      {400 * 86400ULL + 7200 + 300, "400d 2h 5m"},
      {18446744073709551615ULL, "213503982334601d 7h 0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatUptime(c.secs), c.want) << c.secs;
  }
}

}  // namespace
}  // namespace dorvik
