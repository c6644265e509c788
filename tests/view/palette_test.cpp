/*
 * Pins the palette: the colour and weight of the shared styles, and the bands in which progressBar
 * and colorizePercent pick one of them for a percentage. The fixture fixes the colour profile
 * first, since the same style renders to different escape sequences on different terminals.
 */
#include "view/palette.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/width.hpp"

namespace dorvik {
namespace {

using term::ColorProfile;

// Every expectation below is written for a 256-colour terminal, whatever runs the tests.
class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override { term::overrideColorProfile(ColorProfile::ANSI256); }
};

// 38;5;n selects foreground n of the 256-colour table; the danger sequence also carries 1 for
// bold.
const std::string kOk = "\x1b[38;5;151m";
const std::string kWarn = "\x1b[38;5;221m";
const std::string kDanger = "\x1b[1;38;5;203m";
const std::string kReset = "\x1b[0m";

// Both glyphs take three bytes in UTF-8 but one cell, so a bar is 48 bytes long and 16 cells wide.
std::string bar(int full) {
  std::string s;
  for (int i = 0; i < 16; ++i) s += i < full ? "\u2588" : "\u2591";
  return s;
}

TEST_F(PaletteTest, StylesHaveTheirColoursAndBold) {
  struct Row {
    const term::Style& style;
    const char* foreground;
    bool bold;
  };
  const std::vector<Row> rows = {
      {titleStyle, "#C79FD7", true},  {subtleStyle, "#737373", false},  {warnStyle, "#FFD75F", false},
      {dangerStyle, "#FF5F5F", true}, {okStyle, "#A5D6A7", false},      {lineStyle, "#404040", false},
      {hatStyle, "#FF4D4D", false},   {primaryStyle, "#BD93F9", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.style.foreground, r.foreground);
    EXPECT_EQ(r.style.bold, r.bold) << r.foreground;
  }
  EXPECT_EQ(titleStyle.render("CPU"), "\x1b[1;38;5;182mCPU\x1b[0m");
}

TEST_F(PaletteTest, ProgressBarFillsTruncatedCellsInTheBandColour) {
  struct Case {
    double percent;
    int full;
    std::string colour;
  };
  // Cells are percent * 16 / 100, truncated: 6.25 gives exactly 1, 6.2 gives 0.99 and so 0. Values
  // outside 0..100 are held to an empty or a full bar.
  const std::vector<Case> cases = {
      {-5, 0, kOk},   {0, 0, kOk},       {6.25, 1, kOk},    {6.2, 0, kOk},       {50, 8, kOk},       {59.9, 9, kOk},
      {60, 9, kWarn}, {84.9, 13, kWarn}, {85, 13, kDanger}, {99.9, 15, kDanger}, {100, 16, kDanger}, {150, 16, kDanger},
  };
  for (const Case& c : cases) {
    const std::string got = progressBar(c.percent);
    EXPECT_EQ(got, c.colour + bar(c.full) + kReset) << c.percent;
    EXPECT_EQ(term::lineWidth(got), 16) << c.percent;
  }
  EXPECT_EQ(progressBar(std::numeric_limits<double>::quiet_NaN()), kOk + bar(0) + kReset);
}

TEST_F(PaletteTest, ColorizePercentBoundsBelongToTheHigherBand) {
  EXPECT_EQ(colorizePercent(59.999, "x"), kOk + "x" + kReset);
  EXPECT_EQ(colorizePercent(60, "x"), kWarn + "x" + kReset);
  EXPECT_EQ(colorizePercent(84.999, "x"), kWarn + "x" + kReset);
  EXPECT_EQ(colorizePercent(85, "x"), kDanger + "x" + kReset);
  // The colour comes from the number alone; the text is not parsed.
  EXPECT_EQ(colorizePercent(-1, "12%"), kOk + "12%" + kReset);
}

// Needs no fixture, because the profile is passed with each call.
TEST(PaletteFormat, RenderingWithoutColourIsThePlainText) {
  EXPECT_EQ(titleStyle.render("Health 92", ColorProfile::None), "Health 92");
  EXPECT_EQ(dangerStyle.render("CPU", ColorProfile::ANSI16), "\x1b[1;91mCPU\x1b[0m");
}

}  // namespace
}  // namespace dorvik
