#include "platform/term/width.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik::term {
namespace {

struct WidthCase {
  std::string text;
  int cells;
};

TEST(LineWidth, CountsCellsOfGraphemeClusters) {
  const std::vector<WidthCase> cases = {
      {"", 0},
      {"CPU 12.5%", 9},
      // Card icons, the rule, bars and the small signs are one cell each.
      {"\xe2\x97\x89\xe2\x97\xab\xe2\x96\xa5\xe2\x97\xaa\xe2\x9d\x8a\xe2\x87\x85\xe2\x97\x88\xe2\x95\x8c", 8},
      {"\xe2\x96\x88\xe2\x96\x91\xe2\x97\x8f\xc2\xb7\xe2\x80\xa6\xc2\xb0", 6},
      {"\xe4\xb8\x80\xe4\xba\x8c", 4},                       // CJK ideographs
      {"\xef\xbc\xa1", 2},                                   // fullwidth A
      {"\xf0\x9f\x98\x80", 2},                               // emoji
      {"\xe2\x8c\x9a", 2},                                   // watch: emoji presentation
      {"\xe2\x9d\xa4", 1},                                   // heart: text presentation
      {"\xe2\x9d\xa4\xef\xb8\x8f", 2},                       // heart + VS16
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 2},               // thumbs up + skin tone
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 2},  // ZWJ family
      {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 2},               // flag: two regional indicators
      {"e\xcc\x81", 1},                                      // e + combining acute
      {"\xcc\x81", 0},                                       // a lone combining mark
      {"a\xe2\x80\x8b"
       "b",
       2},                              // zero-width space
      {"\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8", 2},           // Hangul syllable from jamo
      {"\xc3\xa9t\xc3\xa9", 3},                              // precomposed accents
      {"a\tb\x01\x7f"
       "c",
       3},                               // C0 controls and DEL
      {"a\xc2\x9b"
       "b",
       2},                                  // C1 control
      {"\xe2\x96\x88\xcc\x81\xe2\x96\x88", 2},               // a mark on a bar cell
      {"\xe2\x97\x89\xef\xb8\x8f", 2},                       // icon asked for as emoji
      {"\xd8\x80"
       "1",
       1},                                   // prepended mark
  };
  for (const WidthCase& c : cases) EXPECT_EQ(lineWidth(c.text), c.cells) << c.text;
}

TEST(LineWidth, EscapeSequencesCountNothing) {
  const std::vector<WidthCase> cases = {
      {"\x1b[1;38;5;182mCPU\x1b[0m", 3},
      {"\x1b[38;2;199;159;215m\xe2\x97\x89\x1b[0m x", 3},
      {"\x1b]0;title\x07"
       "ab",
       2},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},
      {"\x1b[?25l\x1b[2J\x1b[H"
       "ok",
       2},
      {"\x1b(B"
       "a\x1b"
       "7",
       1},
      {"a\x1b", 1},         // lone escape at the end
      {"a\x1b[12", 1},      // cut-off CSI
      {"a\x1b]0;unterminated", 1},
  };
  for (const WidthCase& c : cases) EXPECT_EQ(lineWidth(c.text), c.cells) << c.text;
}

TEST(LineWidth, InvalidBytesCountOneCellEach) {
  const std::vector<WidthCase> cases = {
      {"\xff", 1},
      {"a\x80"
       "b",
       3},
      {"\xe2\x97", 2},          // truncated three-byte sequence
      {"\xc0\xaf", 2},          // overlong slash
      {"\xed\xa0\x80", 3},      // surrogate
      {"\xf4\x90\x80\x80", 4},  // above U+10FFFF
      {"\xe2\x97\x89\xe2", 2},  // valid icon, then a lead byte with nothing after
  };
  for (const WidthCase& c : cases) EXPECT_EQ(lineWidth(c.text), c.cells) << c.text;
}

TEST(DisplayWidth, IsTheWidestLine) {
  EXPECT_EQ(displayWidth(""), 0);
  EXPECT_EQ(displayWidth("abc"), 3);
  EXPECT_EQ(displayWidth("a\n\x1b[1mlonger\x1b[0m\n\xe4\xb8\x80"), 6);
  EXPECT_EQ(displayWidth("\n\n"), 0);
  EXPECT_EQ(displayWidth("ab\n\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80"), 6);
}

struct CutCase {
  std::string line;
  int cells;
  std::string want;
};

TEST(TruncateToWidth, CutsByCellsAndKeepsLaterEscapes) {
  const std::string red = "\x1b[91m";
  const std::string reset = "\x1b[0m";
  const std::vector<CutCase> cases = {
      {"hello", 10, "hello"},
      {"hello", 5, "hello"},
      {"hello", 3, "hel"},
      {"hello", 0, ""},
      {"hello", -4, ""},
      {red + "hello" + reset, 2, red + "he" + reset},
      {red + "he" + reset + " " + red + "llo" + reset, 2, red + "he" + reset + red + reset},
      {"\x1b[1;95mCPU\x1b[0m", 0, "\x1b[1;95m\x1b[0m"},
      // A wide character that would straddle the edge is dropped, and nothing after it shows.
      {"a\xe4\xb8\x80"
       "b",
       2, "a"},
      {"a\xe4\xb8\x80"
       "b",
       3, "a\xe4\xb8\x80"},
      {"\xe4\xb8\x80" + red + "\xe4\xb8\x80" + reset, 3, "\xe4\xb8\x80" + red + reset},
      // Grapheme clusters stay whole.
      {"ae\xcc\x81z", 2, "ae\xcc\x81"},
      {"x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9y", 3, "x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"},
      {"x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9y", 2, "x"},
      {"\xe2\x96\x88\xcc\x81\xe2\x96\x88", 1, "\xe2\x96\x88\xcc\x81"},
      {"a\xd8\x80"
       "1b",
       1, "a"},
      {"a\xd8\x80"
       "1b",
       2,
       "a\xd8\x80"
       "1"},
      // An escape sequence is never split, a string sequence included.
      {"ab\x1b]0;t\x07"
       "cd",
       2, "ab\x1b]0;t\x07"},
      {"\xe2\x97\x89 CPU \xe2\x95\x8c\xe2\x95\x8c\xe2\x95\x8c", 7, "\xe2\x97\x89 CPU \xe2\x95\x8c"},
      // Invalid bytes count one cell each, as they are drawn.
      {"a\xff\xff"
       "b",
       2, "a\xff"},
      // Controls past the cut are dropped.
      {"abc\x07", 2, "ab"},
  };
  for (const CutCase& c : cases) {
    const std::string got = truncateToWidth(c.line, c.cells);
    EXPECT_EQ(got, c.want) << c.line << " @" << c.cells;
    EXPECT_LE(lineWidth(got), std::max(c.cells, 0)) << c.line;
  }
}

TEST(PadRight, FillsToCellsByDisplayWidth) {
  EXPECT_EQ(padRight("ab", 5), "ab   ");
  EXPECT_EQ(padRight("\x1b[1mab\x1b[0m", 3), "\x1b[1mab\x1b[0m ");
  EXPECT_EQ(padRight("\xe4\xb8\x80", 3), "\xe4\xb8\x80 ");
  EXPECT_EQ(padRight("abcdef", 3), "abcdef");
  EXPECT_EQ(padRight("", 0), "");
  EXPECT_EQ(padRight("", 2), "  ");
  EXPECT_EQ(padRight("a", -1), "a");
}

}  // namespace
}  // namespace dorvik::term
