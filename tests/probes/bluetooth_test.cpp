/*
 * Feeds raw tool output to two Bluetooth parsers and drives the cache that decides when a tool is
 * run again. The table tests hand text straight to a parser and compare the rows through one
 * shared helper. The fixture tests script a fake runner first, then call collect with an explicit
 * time, so that ages are exact. Afterwards they look at the returned list, at the number of runs
 * and at the stamp the cache keeps.
 */
#include "probes/bluetooth.hpp"

#include <gtest/gtest.h>

#include "support/fake_deps.hpp"
#include "support/time_ticks.hpp"

namespace dorvik {
namespace {

using dorvik::testing::ticks;
using testing::FakeDeps;
using testing::readFixture;

const std::vector<std::string> kSPArgs{"SPBluetoothDataType"};
const std::vector<std::string> kCtlArgs{"info"};

// Battery is text and not a number, since the parser may hand on a whole phrase such as "Right
// Battery Level: 70%".
struct Want {
  std::string name;
  bool connected;
  std::string battery;
};

// Order counts, as rows are compared by index. The size check must stay an ASSERT: it leaves this
// helper before want[i] could run past the end. It does not end the calling test, so later cases
// in a table still run.
void expectDevices(const std::vector<BluetoothDevice>& got, const std::vector<Want>& want, const std::string& ctx) {
  ASSERT_EQ(got.size(), want.size()) << ctx;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Name, want[i].name) << ctx;
    EXPECT_EQ(got[i].Connected, want[i].connected) << ctx << " " << want[i].name;
    EXPECT_EQ(got[i].Battery, want[i].battery) << ctx << " " << want[i].name;
  }
}

TEST(ParseSPBluetooth, Outlines) {
  struct Case {
    const char* name;
    std::string raw;
    std::vector<Want> want;
  };
  // Indentation in the raw strings is part of the input: section headings stand at six spaces and
  // device headings at eight or ten, so keep it when editing a case. Input without any device
  // yields one row named "No devices", not an empty list. In the case where Other: ends the
  // sections, Pencil is missing from the result and Mouse is not connected, although a Connected:
  // heading came earlier.
  const std::vector<Case> cases = {
      // Recent layout: section headings say which devices are connected.
      {"controller, Connected: heading and a device below it",
       "Bluetooth:\n"
       "      Bluetooth Controller:\n"
       "          State: On\n"
       "      Connected:\n"
       "          Magic Mouse:\n"
       "              Battery Level: 62%\n",
       {{"Magic Mouse", true, "62%"}}},
      {"both sections: the heading ends the device above it, the last battery line wins",
       readFixture("bluetooth/sp_sections.txt"),
       {{"Magic Keyboard", true, "48%"},
        {"AirPods Pro", true, "Right Battery Level: 70%"},
        {"Magic Mouse", false, "62%"},
        {"Old Speaker", false, ""}}},
      {"only a Not Connected: section",
       readFixture("bluetooth/sp_sonoma.txt"),
       {{"AirPods Pro", false, "Right Battery Level: 70%"}, {"Magic Mouse", false, "62%"}}},
      {"under Connected:, a device's own No wins; under Not Connected:, a Yes does not",
       "Bluetooth:\n"
       "      Connected:\n"
       "          Pencil:\n"
       "              Connected: No\n"
       "          Trackpad:\n"
       "              Connected: Yes\n"
       "      Not Connected:\n"
       "          Speaker:\n"
       "              Connected: Yes\n",
       {{"Pencil", false, ""}, {"Trackpad", true, ""}, {"Speaker", false, ""}}},
      {"a top-level heading ends the sections",
       "Bluetooth:\n      Connected:\n          Pencil:\nOther:\n        Mouse:\n",
       {{"Mouse", false, ""}}},
      // Older layout: a Connected: line of the device's own, under any other heading.
      {"Connected: Yes and No properties",
       readFixture("bluetooth/sp_connected.txt"),
       {{"Magic Keyboard", true, "48%"}, {"Old Speaker", false, ""}}},
      {"a section heading of another name is no connection state",
       "Bluetooth:\n      Devices (Paired, Configured, etc.):\n          Mouse:\n              Connected: Yes\n"
       "      Connected devices follow:\n          Pad:\n",
       {{"Mouse", true, ""}, {"Pad", false, ""}}},
      {"a top-level heading drops the device being read",
       "Bluetooth:\n        Pencil:\n            Connected: Yes\nOther:\n        Mouse:\n",
       {{"Mouse", false, ""}}},
      {"no device heading", readFixture("bluetooth/sp_no_devices.txt"), {{"No devices", false, ""}}},
      {"empty", "", {{"No devices", false, ""}}},
      {"crlf lines", "Bluetooth:\r\n        Keyboard:\r\n            Connected: Yes\r\n", {{"Keyboard", true, ""}}},
  };
  for (const auto& c : cases) expectDevices(parseSPBluetooth(c.raw), c.want, c.name);
}

TEST(ParseSPBluetooth, HostileNamesAndHugeOutput) {
  std::string raw = "Bluetooth:\n        \x1b]0;pwned\x07\xff:\n            Battery Level: \x1b[2J99%\n";
  // These lines all belong to the first device, and each replaces the battery text before it, so
  // the 99% above ends up as 1%.
  for (int i = 0; i < 100000; ++i) raw += "            Battery Level: 1%\n";
  // 1 << 20 is 1 MiB of blanks before the name. The line still counts as a device heading, and the
  // blanks are trimmed from the name.
  raw += std::string(1 << 20, ' ') + "x:\n";
  auto got = parseSPBluetooth(raw);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Name, "\x1b]0;pwned\x07\xff");  // raw: sanitizing is the drawing side's job
  EXPECT_EQ(got[0].Battery, "1%");
  EXPECT_EQ(got[1].Name, "x");
}

TEST(ParseBluetoothctl, Blocks) {
  struct Case {
    const char* name;
    std::string raw;
    std::vector<Want> want;
  };
  // The text after "Device " names the device until a Name: line replaces it, so "Device 1"
  // followed by "Name: A" comes out as A. A Name: line with no block open starts a device by
  // itself. Only lower-case yes connects, unlike the Yes of the other parser.
  const std::vector<Case> cases = {
      {"one device", readFixture("bluetooth/bluetoothctl_info.txt"), {{"Headphones", true, ""}}},
      {"no Name: keeps the address", "Device AA:BB (public)\n\tConnected: no\n", {{"AA:BB (public)", false, ""}}},
      {"two devices, last Connected: wins",
       "Device 1\n Name: A\n Connected: yes\n Connected: no\nDevice 2\n Name: B\n Connected: yes\n",
       {{"A", false, ""}, {"B", true, ""}}},
      {"Name: before any Device line", "Name: Lonely\nConnected: yes\n", {{"Lonely", true, ""}}},
      {"capital Yes is not yes", "Device X\n Connected: Yes\n", {{"X", false, ""}}},
      {"nothing", "Missing device address argument\n", {{"No devices", false, ""}}},
      {"empty", "", {{"No devices", false, ""}}},
  };
  for (const auto& c : cases) expectDevices(parseBluetoothctl(c.raw), c.want, c.name);
}

// Member order matters: deps is built from fake and t0 is read from its clock, so fake has to be
// declared before both.
struct BluetoothProbe : ::testing::Test {
  FakeDeps fake;
  Deps deps = fake.deps();
  BluetoothCache cache;
  TimePoint t0 = fake.clock.now();
};

TEST_F(BluetoothProbe, SystemProfilerFirstAndBluetoothctlOnlyWhenItFails) {
  fake.runner.on("system_profiler", kSPArgs, readFixture("bluetooth/sp_no_devices.txt"));
  fake.runner.on("bluetoothctl", kCtlArgs, readFixture("bluetooth/bluetoothctl_info.txt"));
  // A successful read that lists no device is still an answer, so the second tool stays unused
  // although its reply is scripted.
  expectDevices(cache.collect(deps, t0), {{"No devices", false, ""}}, "placeholder counts as a result");
  EXPECT_EQ(fake.runner.timesRun("bluetoothctl"), 0);

  // The fallback needs a cache with nothing stored, because the first one now holds a list stamped
  // t0.
  FakeDeps other;
  Deps otherDeps = other.deps();
  BluetoothCache c2;
  other.runner.fail("system_profiler", kSPArgs, "signal: killed");
  other.runner.on("bluetoothctl", kCtlArgs, readFixture("bluetooth/bluetoothctl_info.txt"));
  expectDevices(c2.collect(otherDeps, t0), {{"Headphones", true, ""}}, "fallback");
  EXPECT_EQ(ticks(c2.lastBTAt), ticks(t0));
  // The failed system_profiler run is among these calls, so the deadline is checked for both
  // tools.
  for (const auto& call : other.runner.calls()) EXPECT_TRUE(call.hadDeadline) << call.name;
}

TEST_F(BluetoothProbe, ReusedForThirtySeconds) {
  fake.runner.on("system_profiler", kSPArgs, readFixture("bluetooth/sp_connected.txt"));
  cache.collect(deps, t0);
  cache.collect(deps, t0 + std::chrono::seconds(10));
  // An age of exactly 30 seconds is still served. Being served does not renew the stamp: had this
  // call moved it, the one at 30.001 seconds would find a list 1 ms old and the count would stay
  // at 1.
  cache.collect(deps, t0 + std::chrono::seconds(30));
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 1);
  cache.collect(deps, t0 + std::chrono::milliseconds(30001));
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 2);
  EXPECT_EQ(ticks(cache.lastBTAt), ticks(t0 + std::chrono::milliseconds(30001)));
}

TEST_F(BluetoothProbe, AnEmptyListIsNeverReused) {
  // The stamp alone is set and the list left empty. By age it could be reused one second later,
  // yet collect looks for the tools and moves the stamp on.
  cache.lastBTAt = t0;
  cache.collect(deps, t0 + std::chrono::seconds(1));
  EXPECT_EQ(ticks(cache.lastBTAt), ticks(t0 + std::chrono::seconds(1)));
  EXPECT_EQ(cache.lastBT.size(), 1u);  // the placeholder: neither tool is on the search path
}

TEST_F(BluetoothProbe, NeitherToolGivesPlaceholderOrKeepsEarlierList) {
  expectDevices(cache.collect(deps, t0), {{"No Bluetooth info", false, ""}}, "never read");
  EXPECT_TRUE(fake.runner.calls().empty());  // neither tool is on the search path

  FakeDeps other;
  Deps otherDeps = other.deps();
  BluetoothCache c2;
  other.runner.on("system_profiler", kSPArgs, readFixture("bluetooth/sp_connected.txt"));
  c2.collect(otherDeps, t0);
  other.runner.setExists("system_profiler", false);
  // At 31 seconds the stored list is too old, so collect looks for a tool and finds none. It then
  // returns the earlier list, not the placeholder given to a cache that has never read anything.
  auto later = t0 + std::chrono::seconds(31);
  expectDevices(c2.collect(otherDeps, later), {{"Magic Keyboard", true, "48%"}, {"Old Speaker", false, ""}},
                "tools vanished");
  EXPECT_EQ(ticks(c2.lastBTAt), ticks(later));  // re-stamped: the next attempt is 30 seconds away
  c2.collect(otherDeps, later + std::chrono::seconds(29));
  EXPECT_EQ(other.runner.timesRun("system_profiler"), 1);
}

// The readers report a missing tool as an error, which collect turns into the fallback or the
// placeholder. The ASSERT lines end the test before err is followed on a result that has none.
TEST_F(BluetoothProbe, ReadersReportMissingTools) {
  Deps deps = fake.deps();
  auto sp = readSystemProfilerBluetooth(deps);
  ASSERT_FALSE(sp.ok());
  EXPECT_EQ(sp.err->text(), "system_profiler unavailable");
  auto ctl = readBluetoothCTLDevices(deps);
  ASSERT_FALSE(ctl.ok());
  EXPECT_EQ(ctl.err->text(), "bluetoothctl unavailable");
}

}  // namespace
}  // namespace dorvik
