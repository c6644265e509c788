// The shared text helpers: which bytes count as white space, how the three ways of cutting a
// text into lines differ at the edges, and what each number reader accepts.
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace dorvik::text {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(Text, OnlyTheSixAsciiBlanksAreWhiteSpace) {
  EXPECT_EQ(trim(" \t\n\v\f\r x y \r\n"), "x y");
  // A no-break space, NEL and NUL are text like any other byte.
  EXPECT_EQ(trim("\xc2\xa0x\x85"), "\xc2\xa0x\x85");
  // The explicit length is needed because a NUL would end a plain C string, leaving an empty view.
  EXPECT_EQ(trim(std::string_view("\0x", 2)), std::string_view("\0x", 2));
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(splitFields("  a\tb\v\fc\r\n\xc2\xa0 "), (Pieces{"a", "b", "c", "\xc2\xa0"}));
  EXPECT_EQ(splitFields(" \n "), Pieces{});
  // Only the ends are cut: the comma between 12 and 5 stays although it is in the set.
  EXPECT_EQ(trimChars(",;12,5;,", ",;"), "12,5");
}

TEST(Text, AsciiLowerLeavesOtherBytesAlone) {
  // "@" and "[" are the neighbours of "A" and "Z" in ASCII, so they catch a range that is off by
  // one; the bytes of a UTF-8 letter must pass unchanged.
  EXPECT_EQ(asciiLower("CPU Usage: 5% \xc3\x84Z@["), "cpu usage: 5% \xc3\x84z@[");
}

TEST(Text, SplitKeepsEmptyPiecesWhileSplitLinesDropsTheLastOne) {
  struct Case {
    std::string_view in;
    Pieces split, lines;
  };
  // split gives one piece more than there are separators, and splitLines drops a single empty
  // piece at the end: "a\r\nb\n\n" has three line feeds, so four pieces but three lines. A
  // carriage return stays in its line.
  for (const Case& c : std::vector<Case>{
           {"", {""}, {}},
           {"a", {"a"}, {"a"}},
           {"a\n", {"a", ""}, {"a"}},
           {"\n", {"", ""}, {""}},
           {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
           {"a\r\nb\n\n", {"a\r", "b", "", ""}, {"a\r", "b", ""}},
       }) {
    EXPECT_EQ(split(c.in, '\n'), c.split) << c.in;
    EXPECT_EQ(splitLines(c.in), c.lines) << c.in;
    Pieces visited;
    forEachLine(c.in, [&](std::string_view line) {
      visited.push_back(line);
      return true;
    });
    // forEachLine agrees with split, not with splitLines: it also visits the empty piece after a
    // final line feed.
    EXPECT_EQ(visited, c.split) << c.in;
  }
  EXPECT_EQ(split("a:b::", ':'), (Pieces{"a", "b", "", ""}));

  Pieces firstTwo;
  forEachLine("1\n2\n3\n4", [&](std::string_view line) {
    firstTwo.push_back(line);
    // Returning false ends the walk. After "2" the size is 2, so "3" and "4" are not visited.
    return firstTwo.size() < 2;
  });
  EXPECT_EQ(firstTwo, (Pieces{"1", "2"}));
}

TEST(Text, IntegersFillTheTextAndFit) {
  EXPECT_EQ(parseU64("18446744073709551615"), UINT64_MAX);
  // Leading zeros are plain decimal digits, not an octal prefix.
  EXPECT_EQ(parseU64("007"), 7u);
  EXPECT_EQ(parseI64("+42"), 42);
  EXPECT_EQ(parseI64("-0"), 0);
  EXPECT_EQ(parseI64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseI64("-9223372036854775808"), INT64_MIN);
  // The unsigned reader takes no sign at all, not even a plus. The last value is one above
  // UINT64_MAX and is refused, not wrapped.
  for (const char* bad : {"", "+", "-", "+1", "-1", " 1", "1 ", "1e3", "0x1f", "18446744073709551616"}) {
    EXPECT_EQ(parseU64(bad), std::nullopt) << bad;
  }
  // The signed reader takes exactly one sign; the last two values lie one step outside the range
  // on either side.
  for (const char* bad :
       {"", "+", "-", "+-1", "-+1", "--1", " 1", "1 ", "1.0", "9223372036854775808", "-9223372036854775809"}) {
    EXPECT_EQ(parseI64(bad), std::nullopt) << bad;
  }
}

TEST(Text, TheThreeRealReadersDifferOnlyWhereDocumented) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::optional<double> none;
  struct Case {
    const char* in;
    // What parseReal, parseRealOrInfinity and parseDecimal give for the same text, in that order.
    std::optional<double> real, orInfinity, decimal;
  };
  // Infinity has to be spelled out: "1e400" overflows and is refused even by the reader that
  // accepts "inf". "0e400" is zero for the first two, while parseDecimal refuses it.
  for (const Case& c : std::vector<Case>{
           {"12.5", 12.5, 12.5, 12.5}, {"-3", -3.0, -3.0, -3.0},        {"+1e3", 1000.0, 1000.0, 1000.0},
           {".5", 0.5, 0.5, 0.5},      {"5.", 5.0, 5.0, 5.0},           {"0.52", 0.52, 0.52, 0.52},
           {"inf", none, inf, none},   {"-Infinity", none, -inf, none}, {"+INF", none, inf, none},
           {"0e400", 0.0, 0.0, none},  {"nan", none, none, none},       {"1e400", none, none, none},
           {"0x10", none, none, none}, {"", none, none, none},          {" 1", none, none, none},
           {"1 ", none, none, none},   {"+-5", none, none, none},       {"++5", none, none, none},
           {"1e", none, none, none},   {".", none, none, none},         {"1,5", none, none, none},
       }) {
    EXPECT_EQ(parseReal(c.in), c.real) << c.in;
    EXPECT_EQ(parseRealOrInfinity(c.in), c.orInfinity) << c.in;
    EXPECT_EQ(parseDecimal(c.in), c.decimal) << c.in;
  }

  // Too small for a double: strtod reads 0; from_chars, where it is used, refuses it.
  EXPECT_EQ(parseReal("1e-400"), 0.0);
  EXPECT_EQ(parseDecimal("1e-400"), 0.0);
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  // Holds only where the library has from_chars for floating point, hence the check of the feature
  // macro.
  EXPECT_EQ(parseRealOrInfinity("1e-400"), std::nullopt);
#endif

  // strtod rounds correctly; the digit-by-digit reader may miss by one step in the last bit.
  EXPECT_EQ(parseReal("1.14"), 1.14);
  std::optional<double> d = parseDecimal("1.14");
  ASSERT_TRUE(d.has_value());
  // nextafter gives the neighbouring double, so the result may be 1.14 itself or one step to
  // either side.
  EXPECT_TRUE(*d == 1.14 || std::nextafter(*d, 2.0) == 1.14 || std::nextafter(*d, 0.0) == 1.14) << *d;
}

}  // namespace
}  // namespace dorvik::text
