/*
 * Tests the layout from a single card up to the whole screen. renderCard draws a title with a rule
 * and fills the card to a height, renderTwoColumns pairs cards into rows of equal height,
 * buildCards decides which cards exist, and renderScreen puts the header above one or two columns.
 * The plain fixture lets most tests count cells directly; the styled one covers the colour codes
 * and the error header.
 */
#include "view/screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/style.hpp"
#include "platform/term/width.hpp"
#include "support/styled_text.hpp"
#include "view/cards/cards.hpp"
#include "view/header.hpp"

namespace dorvik {
namespace {

using namespace testing;

// A fixed date, so that a header rendered separately matches the one inside the screen whatever
// the day of the run.
constexpr LocalDate june{2026, 6, 15};
// One cell wide but three bytes long, which is why the tests measure with lineWidth and not with
// size.
const std::string rule1 = "╌";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Counts matches that do not overlap. The needle must not be empty: the search would then never
// move forward.
int count(const std::string& s, const std::string& needle) {
  int n = 0;
  for (std::size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + needle.size())) ++n;
  return n;
}

// n must not be negative, since the cast would turn it into an enormous length.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A card with `lines` content lines "<title>1", "<title>2", ...
cardData card(const std::string& icon, const std::string& title, int lines) {
  cardData c{icon, title, {}};
  for (int i = 1; i <= lines; ++i) c.lines.push_back(title + std::to_string(i));
  return c;
}

class ScreenTest : public testing::PlainProfileTest {};

class StyledScreenTest : public testing::TrueColorProfileTest {};

// The codes are the palette's hex colours in decimal: #C79FD7 is 199, 159, 215 and #404040 is 64
// three times. The final newline opens the one empty content line.
TEST_F(StyledScreenTest, EmptyCardAtWidthZeroIsTitleWithShortestRuleAndOneEmptyLine) {
  EXPECT_EQ(renderCard(cardData{"◉", "CPU", {}}, 0, 0),
            sgr("1;38;2;199;159;215", "◉ CPU") + "  " + sgr("38;2;64;64;64", repeat(rule1, 4)) + "\n");
}

TEST_F(ScreenTest, RuleFillsTheWidthDownToFourGlyphs) {
  struct Case {
    int width;
    int rule;
    int titleCells;
  };
  // "◉ CPU" and two blanks take 7 cells, and the rule gets the rest: 40 - 7 = 33. At width 10 only
  // 3 would be left, so the minimum of 4 applies and the title line grows to 11 cells, past the
  // width asked for.
  const Case cases[] = {{40, 33, 40}, {11, 4, 11}, {10, 4, 11}, {0, 4, 11}, {-5, 4, 11}, {12, 5, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string first = splitLines(renderCard(cardData{"◉", "CPU", {"x"}}, c.width, 0))[0];
    EXPECT_EQ(first, "◉ CPU  " + repeat(rule1, c.rule));
    EXPECT_EQ(term::lineWidth(first), c.titleCells);
  }
}

TEST_F(ScreenTest, HeightFillsButNeverCuts) {
  const cardData c{"◉", "CPU", {"a", "b", "c"}};
  // The height includes the title: 1 + 3 lines need two empty ones to reach 6. A height below the
  // content, 2 or 0, changes nothing.
  EXPECT_EQ(renderCard(c, 0, 6), "◉ CPU  ╌╌╌╌\na\nb\nc\n\n");
  EXPECT_EQ(renderCard(c, 0, 2), "◉ CPU  ╌╌╌╌\na\nb\nc");
  EXPECT_EQ(renderCard(c, 0, 0), "◉ CPU  ╌╌╌╌\na\nb\nc");
  // A content line that holds a newline is two lines of the card.
  EXPECT_EQ(renderCard(cardData{"◉", "CPU", {"a\nb"}}, 0, 4), "◉ CPU  ╌╌╌╌\na\nb\n");
}

TEST_F(ScreenTest, ColumnWidthIsHalfTheTerminalLessTwoAndAtLeast38) {
  struct Case {
    int width;
    int cw;
  };
  // The division is a whole-number one: 83 / 2 - 2 = 39, the same as for 82. From 81 downwards the
  // minimum of 38 holds, even for zero and negative widths.
  const Case cases[] = {{81, 38}, {82, 39}, {83, 39}, {100, 48}, {200, 98}, {0, 38}, {-10, 38}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<cardData> cards = {card("◉", "CPU", 1), card("◫", "Memory", 1)};
    const std::vector<std::string> lines = splitLines(renderTwoColumns(cards, c.width));
    ASSERT_EQ(lines.size(), 2u);
    // The rule fills each column after its title, 7 cells for the CPU card and 10 for the memory
    // card, and two blanks separate the columns.
    EXPECT_EQ(lines[0], "◉ CPU  " + repeat(rule1, c.cw - 7) + "  " + "◫ Memory  " + repeat(rule1, c.cw - 10));
    EXPECT_EQ(lines[1], "CPU1" + blanks(c.cw - 4) + "  " + "Memory1" + blanks(c.cw - 7));
  }
}

TEST_F(ScreenTest, ShorterCardOfAPairIsFilledToTheTallerOnesHeight) {
  // 3 and 7 lines with their titles.
  const std::vector<cardData> cards = {card("◉", "CPU", 2), card("◫", "Memory", 6)};
  const std::vector<std::string> lines = splitLines(renderTwoColumns(cards, 100));
  ASSERT_EQ(lines.size(), 7u);
  // At width 100 a column has 48 cells, so the 4 of CPU2 need 44 blanks and the 7 of Memory2 need
  // 41.
  EXPECT_EQ(lines[2], "CPU2" + blanks(44) + "  Memory2" + blanks(41));
  for (std::size_t i = 3; i < 7; ++i) {
    EXPECT_EQ(lines[i], blanks(48) + "  Memory" + std::to_string(i) + blanks(41));
  }
  // The same the other way round: the right card gets the empty lines.
  const std::vector<std::string> swapped = splitLines(renderTwoColumns({cards[1], cards[0]}, 100));
  ASSERT_EQ(swapped.size(), 7u);
  EXPECT_EQ(swapped[6], "Memory6" + blanks(41) + "  " + blanks(48));
}

TEST_F(ScreenTest, EmbeddedNewlineCountsForTheRowHeight) {
  const std::vector<cardData> cards = {cardData{"◉", "CPU", {"a\nb"}}, card("◫", "Memory", 1)};
  const std::vector<std::string> lines = splitLines(renderTwoColumns(cards, 100));
  ASSERT_EQ(lines.size(), 3u);
  // The CPU card has three lines, its title, a and b, so the two-line memory card beside it gets a
  // blank line of full column width.
  EXPECT_EQ(lines[2], "b" + blanks(47) + "  " + blanks(48));
}

TEST_F(ScreenTest, SixCardsMakeThreeRowsSevenPutTheLastAlone) {
  std::vector<cardData> cards = {card("◉", "CPU", 2),   card("◫", "Memory", 4),    card("▥", "Disk", 3),
                                 card("◪", "Power", 1), card("❊", "Processes", 5), card("⇅", "Network", 2)};
  // Rows of 5, 4 and 6 lines with two empty lines between them.
  std::vector<std::string> lines = splitLines(renderTwoColumns(cards, 100));
  // Each row is as tall as its taller card plus title: 5 from Memory, 4 from Disk, 6 from
  // Processes. The separators therefore fall at index 5 and 10, and the rows start at 0, 6 and 11.
  ASSERT_EQ(lines.size(), 5u + 1 + 4 + 1 + 6);
  EXPECT_EQ(lines[5], blanks(98));
  EXPECT_EQ(lines[10], blanks(98));
  EXPECT_EQ(lines[6].rfind("▥ Disk", 0), 0u);
  EXPECT_EQ(lines[11].rfind("❊ Processes", 0), 0u);
  // 48 + 2 + 48 cells. The separator lines are filled as well, so the block is a full rectangle.
  for (const std::string& l : lines) EXPECT_EQ(term::lineWidth(l), 98) << l;

  cards.push_back(card("◈", "Sensors", 2));
  lines = splitLines(renderTwoColumns(cards, 100));
  // The first three rows keep their 17 lines; the seventh card adds a separator and its own three
  // lines.
  ASSERT_EQ(lines.size(), 17u + 1 + 3);
  EXPECT_EQ(lines[17], blanks(98));
  // The sensors card at its own height with nothing to its right, filled to the full width.
  EXPECT_EQ(lines[18], "◈ Sensors  " + repeat(rule1, 37) + blanks(50));
  EXPECT_EQ(lines[19], "Sensors1" + blanks(90));
  EXPECT_EQ(lines[20], "Sensors2" + blanks(90));
}

TEST_F(ScreenTest, WideLeftLinePushesOnlyItsOwnRowsRightCard) {
  std::vector<cardData> cards = {card("◉", "CPU", 1), card("◫", "Memory", 1), card("▥", "Disk", 1),
                                 card("◪", "Power", 1)};
  // 60 cells do not fit the 48 of a column. The left column of this row widens to 60, title line
  // included, and the next row goes back to 48.
  cards[0].lines[0] = std::string(60, 'x');
  const std::vector<std::string> lines = splitLines(renderTwoColumns(cards, 100));
  ASSERT_EQ(lines.size(), 5u);
  // find returns a byte offset, and the rule glyphs before it have three bytes each, so the piece
  // is measured in cells: 60 + 2 here, 48 + 2 in the second row below.
  EXPECT_EQ(term::lineWidth(lines[0].substr(0, lines[0].find("◫ Memory"))), 62);
  EXPECT_EQ(lines[1], std::string(60, 'x') + "  Memory1" + blanks(41));
  EXPECT_EQ(term::lineWidth(lines[3].substr(0, lines[3].find("◪ Power"))), 50);
}

TEST_F(ScreenTest, NoCardsGiveNoText) { EXPECT_EQ(renderTwoColumns({}, 100), ""); }

TEST(MaxIntTest, LargerOfTwo) {
  EXPECT_EQ(maxInt(3, 38), 38);
  EXPECT_EQ(maxInt(48, 38), 48);
  EXPECT_EQ(maxInt(-1, -7), -1);
}

MetricsSnapshot snapshotWithSensors(std::vector<SensorReading> sensors) {
  MetricsSnapshot m;
  m.Sensors = std::move(sensors);
  return m;
}

TEST_F(ScreenTest, SensorsCardOnlyWithAReadingWorthShowing) {
  struct Case {
    const char* name;
    std::vector<SensorReading> sensors;
    std::size_t cards;
  };
  // A reading earns the card only with an empty note and a value above zero, so 0.1 is enough
  // while an estimated 50 is not.
  const Case cases[] = {
      {"no readings", {}, 6},
      {"only notes", {{"CPU", 50, "°C", "estimated"}}, 6},
      {"only zero or below", {{"CPU", 0, "°C", ""}, {"GPU", -3, "°C", ""}}, 6},
      {"one small reading", {{"CPU", 0, "°C", ""}, {"SSD", 0.1, "°C", ""}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<cardData> cards = buildCards(snapshotWithSensors(c.sensors));
    // Also guards the loop below, which indexes an array of seven titles by card position.
    ASSERT_EQ(cards.size(), c.cards);
    const char* titles[] = {"CPU", "Memory", "Disk", "Power", "Processes", "Network", "Sensors"};
    for (std::size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i].title, titles[i]);
  }
}

TEST_F(ScreenTest, ScreenIsHeaderNewlineAndOneColumnUpTo80) {
  const MetricsSnapshot m;
  for (int width : {0, 40, 80}) {
    SCOPED_TRACE(width);
    const std::string header = renderHeader(m, "", 0, width, june);
    const std::string screen = renderScreen(m, "", 0, width, june);
    // Must hold before the body is cut off, because the cut relies on the header's length plus one
    // newline.
    ASSERT_EQ(screen.rfind(header + "\n", 0), 0u);
    const std::vector<std::string> body = splitLines(screen.substr(header.size() + 1));
    const int bodyWidth = term::lineWidth(body[0]);
    // CPU card: title and two lines, a blank, then the memory card.
    EXPECT_EQ(body[0].rfind("◉ CPU  ╌╌╌╌", 0), 0u);
    EXPECT_EQ(body[3], blanks(bodyWidth));
    EXPECT_EQ(body[4].rfind("◫ Memory  ╌╌╌╌", 0), 0u);
    for (const std::string& l : body) EXPECT_EQ(term::lineWidth(l), bodyWidth) << l;
  }
}

TEST_F(ScreenTest, ScreenHasTwoColumnsFrom81) {
  const MetricsSnapshot m;
  // 81 is the first width with two columns. 81 / 2 - 2 = 38 cells a column leave 38 - 7 = 31
  // glyphs for the CPU rule.
  const std::string header = renderHeader(m, "", 0, 81, june);
  const std::string screen = renderScreen(m, "", 0, 81, june);
  ASSERT_EQ(screen.rfind(header + "\n", 0), 0u);
  const std::string body = screen.substr(header.size() + 1);
  EXPECT_EQ(body, renderTwoColumns(buildCards(m), 81));
  const std::string first = splitLines(body)[0];
  EXPECT_EQ(first.rfind("◉ CPU  " + repeat(rule1, 31) + "  ◫ Memory  ", 0), 0u);
}

// A process name in a wide script takes two cells a character: its bar still starts in the
// same column as the others', in both layouts.
TEST_F(ScreenTest, ProcessBarsLineUpWhateverTheScript) {
  MetricsSnapshot m;
  // All three are below 100%, so each bar has at least one empty cell to search for; 21 and 38.5
  // also have a filled one in front of it, 9.4 has none.
  m.TopProcesses = {{"WindowServer", 38.5, 1}, {"日本語のプロセス", 21, 1}, {"写真", 9.4, 1}};
  for (int width : {80, 120}) {
    SCOPED_TRACE(width);
    const std::vector<std::string> lines = splitLines(renderScreen(m, "", 0, width, june));
    std::size_t title = 0;
    while (title < lines.size() && lines[title].find("❊ Processes") == std::string::npos) ++title;
    ASSERT_LT(title + 3, lines.size());
    // Searching from the card's own offset finds its bar before one in a card further right.
    const std::size_t left = lines[title].find("❊ Processes");
    std::vector<int> barColumns;
    for (std::size_t row = title + 1; row <= title + 3; ++row) {
      const std::string& line = lines[row];
      const std::size_t bar = line.find("▯", left);
      ASSERT_NE(bar, std::string::npos) << line;
      // The bar starts at whichever glyph comes first. When there is no filled cell, find returns
      // npos, the largest value, and min takes the empty one.
      barColumns.push_back(term::lineWidth(line.substr(0, std::min(line.find("▮", left), bar))));
    }
    EXPECT_EQ(barColumns, std::vector<int>(3, barColumns[0]));
  }
}

TEST_F(StyledScreenTest, ScreenWithErrorKeepsTheErrorHeader) {
  MetricsSnapshot m;
  const std::string screen = renderScreen(m, "boom", 0, 120, june);
  EXPECT_EQ(screen.rfind(renderHeader(m, "boom", 0, 120, june) + "\n", 0), 0u);
  // Once in the whole screen, so no card repeats the error.
  EXPECT_EQ(count(screen, "ERROR: boom"), 1);
}

}  // namespace
}  // namespace dorvik
