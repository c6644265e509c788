/*
 * Checks the header: a line with title, health score and hardware, then a mascot whose pose and
 * indent follow a frame counter, the terminal width and the date. Expected mascots come from
 * tables kept here, and the text parts are spelled out or built with sgr(). The date is passed in,
 * so results do not depend on the day of the run: midJune gives the four-row mascot and christmas
 * the six-row one with a hat. An error text turns the whole header into a block of equally wide
 * lines.
 */
#include "view/header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/term/style.hpp"
#include "platform/term/width.hpp"
#include "support/styled_text.hpp"

namespace dorvik {
namespace {

using namespace testing;

// The mascot written out independently of the code's tables, as raw strings.
const std::vector<std::vector<std::string>> plainFrames = {
    {R"x(     /\_/\)x", R"x( ___/ o o \)x", R"x(/___   =-= /)x", R"x(\____)-m-m))x"},
    {R"x(     /\_/\)x", R"x( ___/ o o \)x", R"x(/___   =-= /)x", R"x(\____)mm__))x"},
    {R"x(     /\_/\)x", R"x( ___/ · · \)x", R"x(/___   =-= /)x", R"x(\___)-m__m))x"},
    {R"x(     /\_/\)x", R"x( ___/ o o \)x", R"x(/___   =-= /)x", R"x(\____)-mm-))x"},
};
// The hat's third row already holds the ears, so a body here has three rows instead of four and
// stands one column further right, under the braces.
const std::vector<std::string> hatTop = {R"x(       *)x", R"x(      /o\)x", R"x(     {/\_/\})x"};
const std::vector<std::vector<std::string>> hatBodies = {
    {R"x(  ___/ o o \)x", R"x( /___  =-= /)x", R"x( \____)-m-m))x"},
    {R"x(  ___/ o o \)x", R"x( /___  =-= /)x", R"x( \____)mm__))x"},
    {R"x(  ___/ · · \)x", R"x( /___  =-= /)x", R"x( \___)-m__m))x"},
    {R"x(  ___/ o o \)x", R"x( /___  =-= /)x", R"x( \____)-mm-))x"},
};

constexpr LocalDate midJune{2026, 6, 15};
constexpr LocalDate christmas{2026, 12, 24};

// The indent goes before each row, and newlines stand between rows but not after the last, as
// getDorvikFrame returns them. The frame must be 0 to 3, as it indexes the table directly.
std::string plainFrame(std::size_t frame, std::size_t indent) {
  std::string out;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) out += '\n';
    out += std::string(indent, ' ') + plainFrames[frame][i];
  }
  return out;
}

// Without a newline, find gives npos and substr returns the whole string.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Fills each hardware field and one GPU, so that the info line has all its parts.
MetricsSnapshot fullSnapshot() {
  MetricsSnapshot m;
  m.HealthScore = 92;
  m.Hardware.Model = "MacBook Pro";
  m.Hardware.CPUModel = "Apple M3 Pro";
  m.Hardware.TotalRAM = "36.0 GB";
  m.Hardware.DiskSize = "994.7 GB";
  m.Hardware.OSVersion = "macOS 15.1";
  GPUStatus gpu;
  gpu.CoreCount = 18;
  m.GPU.push_back(gpu);
  return m;
}

class HeaderTest : public testing::TrueColorProfileTest {};

class PlainHeaderTest : public testing::PlainProfileTest {};

// Out of season the mascot is plain text even on a true-colour terminal.
TEST_F(HeaderTest, MascotWalksThereAndBackAtWidth20) {
  // The mascot needs 15 columns, so width 20 leaves indents 0 to 5 and the walk repeats after ten
  // frames. The pose repeats after four, independently of the walk.
  const std::size_t indents[] = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0};
  for (long long f = 0; f <= 10; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(getDorvikFrame(f, 20, midJune), plainFrame(static_cast<std::size_t>(f % 4), indents[f]));
  }
}

TEST_F(HeaderTest, NarrowTerminalsKeepTheMascotStill) {
  for (int width : {0, 1, 10, 15}) {
    for (long long f = 0; f < 8; ++f) {
      SCOPED_TRACE(::testing::Message() << "width " << width << " frame " << f);
      EXPECT_EQ(getDorvikFrame(f, width, midJune), plainFrame(static_cast<std::size_t>(f % 4), 0));
    }
  }
  // Width 16 leaves a single spare column, so the indent alternates between 0 and 1.
  for (long long f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(getDorvikFrame(f, 16, midJune),
              plainFrame(static_cast<std::size_t>(f % 4), static_cast<std::size_t>(f % 2)));
  }
}

TEST_F(HeaderTest, EveryFourthFrameFromTwoBlinks) {
  // Pose 2 is the one with closed eyes, and 102 % 4 is 2.
  for (long long f : {2LL, 6LL, 10LL, 102LL}) {
    EXPECT_NE(getDorvikFrame(f, 0, midJune).find("· ·"), std::string::npos) << f;
  }
  for (long long f : {0LL, 1LL, 3LL, 4LL, 5LL, 7LL}) {
    EXPECT_EQ(getDorvikFrame(f, 0, midJune).find("· ·"), std::string::npos) << f;
  }
}

// In C++ -1 % 4 is -1, so a plain remainder would index before the table. Wrapped round, -1 is
// pose 3 and step 9 of the ten-step walk at width 20, which is column 1.
TEST_F(HeaderTest, CounterOutsideTheUsualRangeStillGivesAFrame) {
  // A wrapped or negative counter must not index outside the tables.
  EXPECT_EQ(getDorvikFrame(-1, 20, midJune), plainFrame(3, 1));
  // This is the largest long long, where adding even 1 would overflow. The number of rows is
  // enough to show that a whole frame came back.
  EXPECT_EQ(splitLines(getDorvikFrame(9223372036854775807LL, 200, midJune)).size(), 4u);
}

TEST(ChristmasSeasonTest, FromTenthToLastOfDecember) {
  struct Case {
    LocalDate date;
    bool season;
  };
  // Both end days count as in season. 10 November shows that the month is checked as well as the
  // day.
  const Case cases[] = {
      {{2026, 12, 9}, false}, {{2026, 12, 10}, true},  {{2026, 12, 24}, true}, {{2026, 12, 31}, true},
      {{2027, 1, 1}, false},  {{2026, 11, 10}, false}, {{2026, 6, 15}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.date.month << "/" << c.date.day);
    EXPECT_EQ(isChristmasSeason(c.date), c.season);
    // Ties the mascot to the same rule: six rows with the hat, four without.
    EXPECT_EQ(splitLines(getDorvikFrame(0, 80, c.date)).size(), c.season ? 6u : 4u);
  }
}

TEST_F(HeaderTest, HatIsStyledAfterTheIndentAndTheBodyIsPlain) {
  // Width 20, frame 3: position 3.
  const std::string hat = "38;2;255;77;77";
  const std::string indent = "   ";
  // Each hat row is styled by itself after its indent, so no colour covers the leading blanks or
  // runs across a newline.
  const std::string expected = indent + sgr(hat, hatTop[0]) + "\n" + indent + sgr(hat, hatTop[1]) + "\n" + indent +
                               sgr(hat, hatTop[2]) + "\n" + indent + hatBodies[3][0] + "\n" + indent + hatBodies[3][1] +
                               "\n" + indent + hatBodies[3][2];
  EXPECT_EQ(getDorvikFrame(3, 20, christmas), expected);
}

TEST_F(PlainHeaderTest, HatFramesBlinkAndWalkLikeThePlainOnes) {
  // Width 40 leaves 25 spare columns, so for frames 0 to 3 the frame number is both the indent and
  // the pose.
  for (long long f = 0; f < 4; ++f) {
    std::string expected;
    for (const std::string& l : hatTop) expected += std::string(static_cast<std::size_t>(f), ' ') + l + "\n";
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) expected += '\n';
      expected += std::string(static_cast<std::size_t>(f), ' ') + hatBodies[static_cast<std::size_t>(f)][i];
    }
    EXPECT_EQ(getDorvikFrame(f, 40, christmas), expected) << f;
  }
}

TEST_F(HeaderTest, ScoreBands) {
  struct Case {
    std::int64_t score;
    const char* foreground;
    const char* attrs;
  };
  // Each pair holds the lowest score of a band and the one just below it. attrs is the same colour
  // in decimal with 1 for bold in front: #87FF87 is 135, 255, 135.
  const Case cases[] = {
      {100, "#87FF87", "1;38;2;135;255;135"}, {90, "#87FF87", "1;38;2;135;255;135"},
      {89, "#87D787", "1;38;2;135;215;135"},  {75, "#87D787", "1;38;2;135;215;135"},
      {74, "#FFD75F", "1;38;2;255;215;95"},   {60, "#FFD75F", "1;38;2;255;215;95"},
      {59, "#FFAF5F", "1;38;2;255;175;95"},   {40, "#FFAF5F", "1;38;2;255;175;95"},
      {39, "#FF6B6B", "1;38;2;255;107;107"},  {0, "#FF6B6B", "1;38;2;255;107;107"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    const term::Style style = getScoreStyle(c.score);
    EXPECT_EQ(style.foreground, c.foreground);
    EXPECT_TRUE(style.bold);
    MetricsSnapshot m;
    m.HealthScore = c.score;
    const std::string header = renderHeader(m, "", 0, 80, midJune);
    // The score has to appear in the header in this very style, so getScoreStyle and renderHeader
    // cannot drift apart.
    EXPECT_NE(header.find(sgr(c.attrs, "● " + std::to_string(c.score))), std::string::npos);
  }
}

TEST_F(HeaderTest, HeaderLineWithEveryPartIsByteExact) {
  const std::string expected =
      sgr("1;38;2;199;159;215", "Dorvik Status") + "  " + sgr(subtle, "Health ") + sgr("1;38;2;135;255;135", "● 92") +
      "  " +
      sgr(subtle, sgr("38;2;189;147;249", "MacBook Pro") + " · Apple M3 Pro (18GPU) · 36.0 GB/994.7 GB · macOS 15.1");
  const std::string header = renderHeader(fullSnapshot(), "", 0, 80, midJune);
  // Without an error the mascot follows after one newline, with no blank line and no padding.
  EXPECT_EQ(header, expected + "\n" + plainFrame(0, 0));
}

TEST_F(PlainHeaderTest, InfoPartsAppearOnlyWhenPresent) {
  struct Case {
    const char* name;
    HardwareInfo hw;
    std::vector<std::int64_t> gpuCores;
    const char* info;
  };
  // Fields run model, chip, memory, disk, OS. The core count comes from the first GPU alone and
  // hangs on the chip name, so {0, 10} shows none. The slash appears when both sizes are there,
  // and an empty part leaves no separator behind.
  const Case cases[] = {
      {"all empty", {}, {}, ""},
      {"gpu cores shown", {"", "Apple M2", "", "", ""}, {10}, "Apple M2 (10GPU)"},
      {"no gpu list", {"", "Apple M2", "", "", ""}, {}, "Apple M2"},
      {"first gpu without cores", {"", "Apple M2", "", "", ""}, {0, 10}, "Apple M2"},
      {"gpu count needs a chip name", {"Mac mini", "", "", "", ""}, {10}, "Mac mini"},
      {"disk size alone", {"", "", "", "1.0 TB", ""}, {}, "1.0 TB"},
      {"memory size alone", {"", "", "16.0 GB", "", ""}, {}, "16.0 GB"},
      {"no sizes part", {"MacBook Air", "Apple M2", "", "", "macOS 14.5"}, {}, "MacBook Air · Apple M2 · macOS 14.5"},
      {"model and os",
       {"MacBook Air", "", "8.0 GB", "Unknown", "macOS 14.5"},
       {},
       "MacBook Air · 8.0 GB/Unknown · macOS 14.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetricsSnapshot m;
    m.HealthScore = 100;
    m.Hardware = c.hw;
    for (std::int64_t cores : c.gpuCores) {
      GPUStatus g;
      g.CoreCount = cores;
      m.GPU.push_back(g);
    }
    EXPECT_EQ(firstLine(renderHeader(m, "", 0, 80, midJune)), std::string("Dorvik Status  Health ● 100  ") + c.info);
  }
}

TEST_F(HeaderTest, WithoutHardwareTheLineEndsInTwoBlanks) {
  MetricsSnapshot m;
  m.HealthScore = 50;
  const std::string line = firstLine(renderHeader(m, "", 0, 80, midJune));
  // The two blanks that set the info apart from the score are written even when no info follows.
  EXPECT_EQ(line, sgr("1;38;2;199;159;215", "Dorvik Status") + "  " + sgr("38;2;115;115;115", "Health ") +
                      sgr("1;38;2;255;175;95", "● 50") + "  ");
}

TEST_F(PlainHeaderTest, ErrorHeaderIsPaddedBlockOfEightOrTenLines) {
  for (const LocalDate& date : {midJune, christmas}) {
    const bool hat = isChristmasSeason(date);
    SCOPED_TRACE(hat ? "hat" : "no hat");
    const MetricsSnapshot m = fullSnapshot();
    // The header text is wider than the 30 columns passed in and is not cut to them; here the
    // width steers the mascot's walk.
    const std::vector<std::string> lines = splitLines(renderHeader(m, "disk: boom", 5, 30, date));
    const std::size_t mascotLines = hat ? 6 : 4;
    // The four other lines are the header text, a blank one, the error and a closing blank one.
    ASSERT_EQ(lines.size(), 4 + mascotLines);
    // Measured in terminal cells, as "●" and "·" take several bytes but one cell each.
    const int width = term::lineWidth(lines[0]);
    for (const std::string& l : lines) EXPECT_EQ(term::lineWidth(l), width) << l;
    EXPECT_EQ(lines[0].rfind("Dorvik Status  Health ● 92  MacBook Pro", 0), 0u);
    EXPECT_EQ(lines[1], std::string(static_cast<std::size_t>(width), ' '));
    const std::vector<std::string> mascot = splitLines(getDorvikFrame(5, 30, date));
    for (std::size_t i = 0; i < mascotLines; ++i) {
      // The mascot rows match a direct call with the same frame, width and date once they are
      // padded to the block's width.
      EXPECT_EQ(lines[2 + i], term::padRight(mascot[i], width));
    }
    EXPECT_EQ(lines[2 + mascotLines], term::padRight("ERROR: disk: boom", width));
    EXPECT_EQ(lines.back(), std::string(static_cast<std::size_t>(width), ' '));
  }
}

TEST_F(HeaderTest, ErrorLineIsInTheDangerStyle) {
  MetricsSnapshot m;
  const std::vector<std::string> lines = splitLines(renderHeader(m, "cpu: timeout", 0, 0, midJune));
  ASSERT_EQ(lines.size(), 8u);
  // Index 6 comes after the header line, a blank one and four mascot rows. Matching only the start
  // allows for the padding behind the text.
  EXPECT_EQ(lines[6].rfind(sgr("1;38;2;255;95;95", "ERROR: cpu: timeout"), 0), 0u);
}

TEST_F(PlainHeaderTest, OutsideTextCannotReachTheTerminalAsControls) {
  MetricsSnapshot m;
  // The plain profile adds no escapes, so an ESC in the result could only come from these fields.
  // They try to set the window title, clear the screen and return to the start of the line.
  m.Hardware.Model = "Evil\x1b]0;pwned\a";
  m.Hardware.CPUModel = "Chip\x1b[2J";
  m.Hardware.OSVersion = "macOS\r15";
  const std::string header = renderHeader(m, "boom\x1b[31m\nsecond", 0, 80, midJune);
  EXPECT_EQ(header.find('\x1b'), std::string::npos);
  EXPECT_EQ(header.find('\a'), std::string::npos);
  EXPECT_EQ(header.find('\r'), std::string::npos);
  // Only the controls may go; the readable text around them has to survive.
  EXPECT_NE(header.find("Evil"), std::string::npos);
  EXPECT_NE(header.find("ERROR: boom"), std::string::npos);
  // The error stays on one line: header line, blank, mascot, error, blank.
  EXPECT_EQ(splitLines(header).size(), 8u);
}

}  // namespace
}  // namespace dorvik
