/*
 * Checks the sensors card: readings with a note are left out, the others get a label of 12 cells,
 * a temperature coloured by colorizeTemp and their unit. hasSensorData is stricter than the card,
 * as it also asks for a value above zero. Expected colours assume the fixture's true-colour
 * profile, which one test switches off.
 */
#include "view/cards/sensors_card.hpp"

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

// The empty default note marks a reading as one to be shown.
SensorReading reading(std::string label, double value, std::string note = "") {
  return SensorReading{std::move(label), value, "°C", std::move(note)};
}

class SensorsCard : public testing::TrueColorProfileTest {};

TEST_F(SensorsCard, LinesByteExact) {
  // 45.26 is rounded to 45.3, the long label keeps 11 characters and the ellipsis, and the
  // estimated reading leaves no gap. The unit stays outside the colour.
  const cardData card = renderSensorsCard({reading("PMU tdie1", 45.26), reading("gas gauge battery", 85.0),
                                           reading("skipped", 50, "estimated"), reading("exactly12chr", 70.0)});
  EXPECT_EQ(card.icon, "◈");
  EXPECT_EQ(card.title, "Sensors");
  const std::vector<std::string> want = {
      "PMU tdie1    " + sgr(subtle, "45.3") + "°C",
      "gas gauge b… " + sgr(danger, "85.0") + "°C",
      "exactly12chr " + sgr(warn, "70.0") + "°C",
  };
  EXPECT_EQ(card.lines, want);
}

TEST_F(SensorsCard, TemperatureBands) {
  // The band follows the value before rounding: 69.99 prints as 70.0 but stays subtle, while 70.0
  // itself is warn. NaN is in neither higher band.
  const std::vector<std::pair<double, std::string>> cases = {
      {70.0, sgr(warn, "70.0")},    {84.9, sgr(warn, "84.9")}, {85.0, sgr(danger, "85.0")},
      {69.99, sgr(subtle, "70.0")}, {-1, sgr(subtle, "-1.0")}, {std::nan(""), sgr(subtle, "nan")},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(colorizeTemp(t), want) << t;
  // 1e300 has 301 digits before the point, and the point and one decimal make 303; the rest is the
  // colour sequence.
  EXPECT_EQ(colorizeTemp(1e300).size(), sgr(danger, "").size() + 303);  // printed in full
}

TEST_F(SensorsCard, NoShownReadingIsNoSensors) {
  // The second list is not empty, yet notes remove both of its readings, so the placeholder
  // depends on what is shown.
  const std::vector<std::vector<SensorReading>> lists = {{}, {reading("a", 40, "n"), reading("b", 41, "m")}};
  for (const auto& l : lists)
    EXPECT_EQ(renderSensorsCard(l).lines, (std::vector<std::string>{sgr(subtle, "No sensors")}));
}

TEST_F(SensorsCard, EveryReadingGetsALine) {
  std::vector<SensorReading> many;
  // The last value is 40 + 49 * 0.5 = 64.5. Unlike the process card, this one has no limit on
  // lines.
  for (int i = 0; i < 50; ++i) many.push_back(reading("s" + std::to_string(i), 40 + i * 0.5));
  const cardData card = renderSensorsCard(many);
  ASSERT_EQ(card.lines.size(), 50u);
  EXPECT_EQ(card.lines[49], "s49          " + sgr(subtle, "64.5") + "°C");
}

TEST_F(SensorsCard, HostileLabelsAndUnitsAreSanitized) {
  term::overrideColorProfile(term::ColorProfile::None);
  // The label ends in a control byte and an invalid byte, one question mark each. That makes 11
  // cells, so one blank fills the field and one separates it. The degree sign in the unit is valid
  // UTF-8 and survives.
  SensorReading r{"\x1b]0;owned\x07\xff", 40, "\x1b[2J°C", ""};
  const cardData card = renderSensorsCard({r});
  ASSERT_EQ(card.lines.size(), 1u);
  for (char c : card.lines[0]) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << card.lines[0];
  EXPECT_EQ(card.lines[0], "?]0;owned??  40.0?[2J°C");
}

TEST(HasSensorData, Lists) {
  EXPECT_FALSE(hasSensorData({}));
  EXPECT_FALSE(hasSensorData({reading("a", 40, "note")}));
  // Zero, a negative value and NaN all fail the test for a value above zero, since a comparison
  // with NaN is false.
  EXPECT_FALSE(hasSensorData({reading("a", 0), reading("b", -3), reading("c", std::nan(""))}));
  EXPECT_TRUE(hasSensorData({reading("a", 40, "note"), reading("b", 0.1)}));
}

}  // namespace
}  // namespace dorvik
