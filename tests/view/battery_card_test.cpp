/*
 * Checks the battery card's text and colours byte for byte, then the bar and the status wording it
 * is built from. Card cases fill a BatteryStatus, render it together with a ThermalStatus and
 * compare with strings put together from sgr() and bar(), so the nesting of styles counts as much
 * as the words. The first line is the level and the second the status; a third appears when
 * health, cycles, temperature or fan speed has something to show.
 */
#include "view/cards/battery_card.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "platform/term/style.hpp"
#include "support/styled_text.hpp"
#include "view/cards/cards.hpp"

namespace dorvik {
namespace {

using namespace testing;

// Health and cycle count keep their defaults, which add no third line; tests that want one set
// them afterwards.
BatteryStatus battery(double percent, std::string status, std::string timeLeft = "") {
  BatteryStatus b;
  b.Percent = percent;
  b.Status = std::move(status);
  b.TimeLeft = std::move(timeLeft);
  return b;
}

class PowerCard : public testing::TrueColorProfileTest {};

TEST_F(PowerCard, NoBatteryIsOneDimLineWhateverTheThermals) {
  // With a battery present, 75 degrees and 1200 RPM would give a third line; an empty list wins
  // over both.
  const cardData card = renderBatteryCard({}, ThermalStatus{75, 0, 1200, 0});
  EXPECT_EQ(card.icon, "◪");
  EXPECT_EQ(card.title, "Power");
  EXPECT_EQ(card.lines, (std::vector<std::string>{sgr(subtle, "No battery")}));
}

TEST_F(PowerCard, LevelAndStatusLines) {
  struct Case {
    const char* name;
    BatteryStatus b;
    std::vector<std::string> want;
  };
  // The bar has 16 cells and drops fractions: 85% is 13.6 cells, so 13 are filled. Below 20% the
  // number and the status turn to the danger colour too, unless the battery is charging, and
  // "Full" does not count as charging.
  const std::vector<Case> cases = {
      {"discharging with time left",
       battery(85, "discharging", "4:32"),
       {"Level  " + sgr(ok, bar(13)) + "   85.0%", sgr(subtle, "Discharging · 4:32")}},
      {"low and discharging",
       battery(19.9, "discharging"),
       {"Level  " + sgr(danger, bar(3)) + "  " + sgr(danger, " 19.9%"), sgr(danger, "Discharging")}},
      {"low but charging, any case",
       battery(19.9, "CHARGING"),
       {"Level  " + sgr(danger, bar(3)) + "   19.9%", sgr(ok, "Charging ⚡")}},
      {"full and charged",
       battery(100, "charged", "0:00"),
       {"Level  " + sgr(ok, bar(16)) + "  100.0%", sgr(ok, "Charged · 0:00 ⚡")}},
      {"Linux Full is not charging",
       battery(57, "Full"),
       {"Level  " + sgr(ok, bar(9)) + "   57.0%", sgr(subtle, "Full")}},
      {"Linux Full when low",
       battery(10, "Full"),
       {"Level  " + sgr(danger, bar(1)) + "  " + sgr(danger, " 10.0%"), sgr(danger, "Full")}},
      {"two-word state", battery(80, "AC"), {"Level  " + sgr(ok, bar(12)) + "   80.0%", sgr(subtle, "Ac")}},
      {"no status, time left only",
       battery(45, "", "1:00"),
       {"Level  " + sgr(warn, bar(7)) + "   45.0%", sgr(subtle, " · 1:00")}},
  };
  for (const auto& c : cases) EXPECT_EQ(renderBatteryCard({c.b}, ThermalStatus{}).lines, c.want) << c.name;
}

TEST_F(PowerCard, OnlyTheFirstBatteryIsShown) {
  const cardData card = renderBatteryCard({battery(85, "discharging"), battery(5, "charging")}, ThermalStatus{});
  ASSERT_EQ(card.lines.size(), 2u);
  EXPECT_EQ(card.lines[0], "Level  " + sgr(ok, bar(13)) + "   85.0%");
}

TEST_F(PowerCard, HealthLine) {
  BatteryStatus b = battery(85, "discharging");
  b.Health = "Normal";
  b.CycleCount = 412;
  // 30.55 prints as 31, so the value is rounded, not cut. The temperature keeps its own style
  // inside the line's style, hence the nested sgr().
  EXPECT_EQ(renderBatteryCard({b}, ThermalStatus{30.55, 0, 0, 0}).lines.at(2),
            sgr(subtle, "Normal · 412 cycles · " + sgr(subtle, "31°C")));

  // The fan speed after the coloured temperature shows in the terminal's default colour.
  EXPECT_EQ(renderBatteryCard({battery(85, "x")}, ThermalStatus{75, 0, 1200, 0}).lines.at(2),
            sgr(subtle, sgr(warn, "75°C") + " · 1200 RPM"));

  BatteryStatus fresh = battery(85, "x");
  fresh.CycleCount = 1;
  EXPECT_EQ(renderBatteryCard({fresh}, ThermalStatus{}).lines.at(2), sgr(subtle, "1 cycles"));
  // Zero, negative and NaN readings add no part, and a line without parts is left out altogether.
  EXPECT_EQ(renderBatteryCard({battery(85, "x")}, ThermalStatus{0, 0, 0, 0}).lines.size(), 2u);
  EXPECT_EQ(renderBatteryCard({battery(85, "x")}, ThermalStatus{-3, 0, -1, 0}).lines.size(), 2u);
  EXPECT_EQ(renderBatteryCard({battery(85, "x")}, ThermalStatus{std::nan(""), 0, 0, 0}).lines.size(), 2u);
}

TEST_F(PowerCard, TemperatureBands) {
  // The limits 60 and 80 belong to the lower band. 0.4 is above zero, so it is still shown, though
  // it prints as 0.
  const std::vector<std::pair<double, std::string>> cases = {
      {60.0, sgr(subtle, "60°C")}, {61.0, sgr(warn, "61°C")}, {80.0, sgr(warn, "80°C")},
      {81.0, sgr(danger, "81°C")}, {0.4, sgr(subtle, "0°C")},
  };
  for (const auto& [temp, part] : cases) {
    EXPECT_EQ(renderBatteryCard({battery(85, "x")}, ThermalStatus{temp, 0, 0, 0}).lines.at(2), sgr(subtle, part))
        << temp;
  }
}

TEST_F(PowerCard, BarCellsAndColours) {
  // One cell stands for 6.25%, so 6.2 fills none. The colour follows the percentage, not the
  // cells: 19.99 and 20 both fill three but differ in colour. Values out of range are clamped and
  // NaN gives an empty bar, as converting them straight to an integer would be undefined.
  const std::vector<std::pair<double, std::string>> cases = {
      {6.25, sgr(danger, bar(1))},  {6.2, sgr(danger, bar(0))},
      {19.99, sgr(danger, bar(3))}, {20, sgr(warn, bar(3))},
      {49.9, sgr(warn, bar(7))},    {50, sgr(ok, bar(8))},
      {99.9, sgr(ok, bar(15))},     {150, sgr(ok, bar(16))},
      {-5, sgr(danger, bar(0))},    {std::nan(""), sgr(danger, bar(0))},
      {1e300, sgr(ok, bar(16))},
  };
  for (const auto& [percent, want] : cases) EXPECT_EQ(batteryProgressBar(percent), want) << percent;
}

TEST_F(PowerCard, OutsideTextCannotReachTheTerminalAsControls) {
  // Without colours the card adds no escapes of its own, so a control byte found below must come
  // from the data.
  term::overrideColorProfile(term::ColorProfile::None);
  BatteryStatus b = battery(50, "\x1b[2Jdischarging\x07", "4:32\x1b]0;owned\x07");
  // The literal is split because a hex escape takes in all the hex digits after it, and "31" would
  // join \x9b.
  b.Health =
      "Good\r\n\x9b"
      "31m\xff";
  for (const auto& line : renderBatteryCard({b}, ThermalStatus{}).lines) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and pass
    // for controls.
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
    // U+009B, the one-character form of ESC [, is C2 9B in UTF-8, which the byte test above does
    // not catch.
    EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos);
  }
}

TEST(CapitalizeStatus, Cases) {
  // The first character is raised and the rest lowered, beyond ASCII as well. An invalid byte is
  // kept and counts as the first character, so the "AB" after it is lowered.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"discharging", "Discharging"},
      {"CHARGING", "Charging"},
      {"AC", "Ac"},
      {"", ""},
      {"éTAT", "État"},
      {"x", "X"},
      {"\xff"
       "AB",
       "\xff"
       "ab"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(capitalizeStatus(in), want) << in;
}

}  // namespace
}  // namespace dorvik
