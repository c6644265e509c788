#include "view/palette.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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

const std::string kOk = "\x1b[38;5;151m";
const std::string kWarn = "\x1b[38;5;221m";
const std::string kDanger = "\x1b[1;38;5;203m";
const std::string kReset = "\x1b[0m";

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
      {titleStyle, "#C79FD7", true}, {subtleStyle, "#737373", false}, {warnStyle, "#FFD75F", false},
      {dangerStyle, "#FF5F5F", true}, {okStyle, "#A5D6A7", false},    {lineStyle, "#404040", false},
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
  const std::vector<Case> cases = {
      {-5, 0, kOk},    {0, 0, kOk},        {6.25, 1, kOk},     {6.2, 0, kOk},      {50, 8, kOk},
      {59.9, 9, kOk},  {60, 9, kWarn},     {84.9, 13, kWarn},  {85, 13, kDanger},  {99.9, 15, kDanger},
      {100, 16, kDanger}, {150, 16, kDanger},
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
  EXPECT_EQ(colorizePercent(-1, "12%"), kOk + "12%" + kReset);
}

TEST(PaletteFormat, RenderingWithoutColourIsThePlainText) {
  EXPECT_EQ(titleStyle.render("Health 92", ColorProfile::None), "Health 92");
  EXPECT_EQ(dangerStyle.render("CPU", ColorProfile::ANSI16), "\x1b[1;91mCPU\x1b[0m");
}

TEST(PaletteFormat, FormatRateChoosesTheBandBeforeRounding) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.005, "0 MB/s"}, {-3, "0 MB/s"},       {0, "0 MB/s"},         {0.01, "0.01 MB/s"},
      {0.5, "0.50 MB/s"}, {0.999, "1.00 MB/s"}, {1, "1.0 MB/s"},       {1.5, "1.5 MB/s"},
      {9.96, "10.0 MB/s"}, {10, "10 MB/s"},     {123.4, "123 MB/s"},   {2.5e6, "2500000 MB/s"},
  };
  for (const auto& [mb, want] : cases) EXPECT_EQ(formatRate(mb), want) << mb;
  // A bogus huge rate is printed whole, not cut off inside a fixed buffer.
  const std::string huge = formatRate(1e100);
  EXPECT_EQ(huge.size(), 101 + std::string(" MB/s").size());
  EXPECT_EQ(huge.substr(0, 16), "1000000000000000");
  EXPECT_EQ(huge.substr(huge.size() - 5), " MB/s");
}

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = KiB * 1024;
constexpr std::uint64_t GiB = MiB * 1024;
constexpr std::uint64_t TiB = GiB * 1024;

TEST(PaletteFormat, HumanBytesStepsStrictlyAbovePowersOf1024) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},          {1023, "1023 B"},      {1024, "1024 B"},          {1025, "1.0 KB"},
      {1536, "1.5 KB"},    {MiB, "1024.0 KB"},    {MiB + 1, "1.0 MB"},       {GiB, "1024.0 MB"},
      {GiB + 1, "1.0 GB"}, {16 * GiB, "16.0 GB"}, {TiB, "1024.0 GB"},        {TiB + 1, "1.0 TB"},
      {UINT64_MAX, "16777216.0 TB"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(humanBytes(v), want) << v;
}

TEST(PaletteFormat, ShortAndCompactStepAtPowersOf1024) {
  struct Case {
    std::uint64_t v;
    const char* shortForm;
    const char* compact;
  };
  const std::vector<Case> cases = {
      {0, "0", "0"},
      {1023, "1023", "1023"},
      {1024, "1K", "1.0K"},
      {1536, "2K", "1.5K"},
      {MiB - 1, "1024K", "1024.0K"},
      {MiB, "1M", "1.0M"},
      {GiB + GiB / 2, "2G", "1.5G"},
      {GiB * 5 / 2, "2G", "2.5G"},  // printf rounds half to even
      {TiB, "1T", "1.0T"},
      {2000 * GiB, "2T", "2.0T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(humanBytesShort(c.v), c.shortForm) << c.v;
    EXPECT_EQ(humanBytesCompact(c.v), c.compact) << c.v;
  }
}

}  // namespace
}  // namespace dorvik
