/*
 * Checks the process card: renderProcessCard takes the first three processes and builds each line
 * from a name field of 12 cells, a miniBar of five cells and the percentage. The name is
 * sanitized, then cut or filled by terminal cells, whereas shorten, tested at the end, counts code
 * points. Tests that compare uncoloured lines override the fixture's colour profile before they
 * render.
 */
#include "view/cards/process_card.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "platform/term/style.hpp"
#include "platform/term/width.hpp"
#include "support/styled_text.hpp"
#include "view/cards/cards.hpp"

namespace dorvik {
namespace {

using namespace testing;

class ProcessCard : public testing::TrueColorProfileTest {};

TEST_F(ProcessCard, FirstThreeProcessesByteExact) {
  // Five go in and three come out. The 13 characters of kernel_task_x are one too many, so 11 stay
  // and the ellipsis takes the twelfth cell.
  const std::vector<ProcessInfo> procs = {
      {"ffmpeg", 250.3, 12}, {"WindowServer", 61, 1}, {"kernel_task_x", 19.9, 1}, {"four", 5, 0}, {"five", 1, 0}};
  const cardData card = renderProcessCard(procs);
  EXPECT_EQ(card.icon, "❊");
  EXPECT_EQ(card.title, "Processes");
  const std::vector<std::string> want = {
      "ffmpeg        " + sgr(danger, cells(5)) + "  250.3%",
      "WindowServer  " + sgr(warn, cells(3)) + "   61.0%",
      "kernel_task…  " + sgr(ok, cells(0)) + "   19.9%",
  };
  EXPECT_EQ(card.lines, want);
}

TEST_F(ProcessCard, EmptyListIsNoData) {
  EXPECT_EQ(renderProcessCard({}).lines, (std::vector<std::string>{sgr(subtle, "No data")}));
}

TEST_F(ProcessCard, MiniBarCellsAndColours) {
  // One cell stands for 20 percent, truncated: 59.9 gives 2, 99.9 gives 4, and 250 stops at 5. The
  // colour changes at 60 and 85, independently of the cell count, so 84.9 and 99.9 both fill four
  // cells in different colours.
  const std::vector<std::pair<double, std::string>> cases = {
      {19.9, sgr(ok, cells(0))},         {20, sgr(ok, cells(1))},        {59.9, sgr(ok, cells(2))},
      {60, sgr(warn, cells(3))},         {84.9, sgr(warn, cells(4))},    {99.9, sgr(danger, cells(4))},
      {100, sgr(danger, cells(5))},      {250, sgr(danger, cells(5))},   {-5, sgr(ok, cells(0))},
      {std::nan(""), sgr(ok, cells(0))}, {1e300, sgr(danger, cells(5))},
  };
  for (const auto& [percent, want] : cases) EXPECT_EQ(miniBar(percent), want) << percent;
}

TEST_F(ProcessCard, NamesFillAndCutByCells) {
  // Replaces the fixture's true colour, so the bar in the expected line is bare glyphs.
  term::overrideColorProfile(term::ColorProfile::None);
  // For the long wide name five characters take 10 cells and the ellipsis one, so a blank must
  // make up the twelfth. With a leading "a" the sum is 1 + 10 + 1 and no blank is needed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abcdefghijkl", "abcdefghijkl"},      // exactly 12: whole, no filling
      {"abcdefghijklm", "abcdefghijk…"},     // 13: 11 and the ellipsis
      {"ééééé", "ééééé       "},            // two-byte characters, one cell each
      {"日本語", "日本語      "},            // two cells each: six blanks fill it
      {"日本語のプロセス名がとても長い", "日本語のプ… "},  // the sixth would straddle the ellipsis
      {"a日本語のプロセス", "a日本語のプ…"},
      {"", "            "},
  };
  for (const auto& [name, shown] : cases) {
    const std::string line = renderProcessCard({{name, 1, 0}}).lines.at(0);
    EXPECT_EQ(line, shown + "  " + cells(0) + "    1.0%") << name;
    // The cut is by bytes, the length of the expected field, and the width is then measured in
    // cells.
    EXPECT_EQ(term::lineWidth(line.substr(0, shown.size())), 12) << name;
  }
}

TEST_F(ProcessCard, HostileNamesAreSanitizedBeforeShortening) {
  term::overrideColorProfile(term::ColorProfile::None);
  // The last name is U+009B, a control character of two bytes. Its literal is split because a hex
  // escape takes in all the hex digits that follow, and would swallow the 3 and the 1.
  const cardData card = renderProcessCard({{"\x1b[2J\x1b]0;x\x07", 1, 0},
                                           {"a\xff\xfe\xc3", 1, 0},
                                           {"\xc2\x9b"
                                            "31m",
                                            1, 0}});
  ASSERT_EQ(card.lines.size(), 3u);
  for (const auto& line : card.lines) {
    // The cast matters: where char is signed, the bytes of an ordinary UTF-8 character are
    // negative and would pass as control bytes.
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
    EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos);
  }
  // Three invalid bytes give three question marks, and the filling is counted after that.
  EXPECT_EQ(card.lines[1].substr(0, 12), "a???        ");
}

TEST(Shorten, CodePoints) {
  struct Case {
    std::string s;
    int max;
    std::string want;
  };
  // The ellipsis counts towards the limit, so a limit of 1 leaves only the ellipsis and 0 or less
  // leaves nothing. The thumbs show that cells do not matter here: one of them and the ellipsis
  // make two code points but three cells.
  const std::vector<Case> cases = {
      {"syslogd", 12, "syslogd"},
      {"abcdef", 3, "ab…"},
      {"abc", 1, "…"},
      {"abc", 0, ""},
      {"abc", -4, ""},
      {"", 0, ""},
      {"ééé", 2, "é…"},
      {"👍👍👍", 2, "👍…"},
      {"\xff\xfe\xfd", 2, "\xff…"},  // stray bytes count one each and are never split further
  };
  for (const auto& c : cases) EXPECT_EQ(shorten(c.s, c.max), c.want) << c.s << " " << c.max;
}

}  // namespace
}  // namespace dorvik
