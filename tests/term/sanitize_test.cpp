/*
 * Checks that sanitize leaves printable UTF-8 as it is and turns control characters, escape bytes
 * and invalid bytes into plain visible cells. Tables pair raw bytes with the exact string wanted,
 * and a second pass over the result tests the general rule behind them. The last test measures a
 * sanitized string with lineWidth, so that layout and screen agree.
 */
#include "platform/term/sanitize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/width.hpp"

namespace dorvik::term {
namespace {

TEST(Sanitize, KeepsPrintableTextByteForByte) {
  for (const std::string& text : {std::string(""), std::string("Google Chrome Helper (Renderer)"),
                                  std::string("caf\xc3\xa9 \xe4\xb8\x80 \xf0\x9f\x98\x80 e\xcc\x81"),
                                  std::string("\xe2\x97\x89 \xe2\x96\x88\xe2\x96\x91 100\xc2\xb0"
                                              "C"),
                                  std::string("\xc2\xa0\xef\xbf\xbd\xf4\x8f\xbf\xbf")}) {
    EXPECT_EQ(sanitize(text), text);
  }
}

// Both fields are std::string because one input holds a NUL: it is built with its length of 8,
// where a C string would stop after "nul".
struct SanitizeCase {
  std::string input;
  std::string want;
};

TEST(Sanitize, DefusesHostileInput) {
  const std::vector<SanitizeCase> cases = {
      {"\x1b[2Jwiped", "?[2Jwiped"},
      {"\x1b]0;owned\x07name", "?]0;owned?name"},
      {"\x1b]0;owned\x1b\\name", "?]0;owned?\\name"},
      {"a\x1b[10;10Hb\x1b[A", "a?[10;10Hb?[A"},
      {"\x1b[31mred", "?[31mred"},
      {"bell\x07", "bell?"},
      {std::string("nul\0byte", 8), "nul?byte"},
      {"del\x7f", "del?"},
      {"c1 csi \xc2\x9b"
       "2J",
       "c1 csi ?2J"},
      {"c1 osc \xc2\x9d"
       "0;t\xc2\x9c",
       "c1 osc ?0;t?"},
      {"bs\x08\x08\x08", "bs???"},
      // Line breaks and tabs become blanks, so one field stays one line.
      {"two\nlines", "two lines"},
      {"crlf\r\nend", "crlf end"},
      {"cr\roverwrite", "cr overwrite"},
      {"tab\there", "tab here"},
      // Invalid UTF-8: each bad byte is one "?".
      {"\x80lone", "?lone"},
      {"x\xbf\xbfy", "x??y"},
      {"cut \xe2\x97", "cut ??"},
      {"cut \xf0\x9f\x98", "cut ???"},
      {"\xc0\xaf", "??"},
      {"\xed\xa0\x80", "???"},
      {"\xf5\x80\x80\x80", "????"},
      {"\xff\xfe", "??"},
      {"\xe2\x97\x89\xe2", "\xe2\x97\x89?"},
  };
  for (const SanitizeCase& c : cases) {
    const std::string got = sanitize(c.input);
    EXPECT_EQ(got, c.want) << c.input;
    // This checks the output independently of want. It cannot see a C1 control, whose two UTF-8
    // bytes both lie above 0x7f; those rest on the exact comparison.
    for (const char ch : got) {
      // Where plain char is signed, a byte such as 0xe2 would be negative and fail the test
      // against 0x20.
      const auto b = static_cast<unsigned char>(ch);
      EXPECT_TRUE(b >= 0x20 && b != 0x7f) << c.input;
    }
  }
}

TEST(Sanitize, ResultIsAsWideAsItLooks) {
  // Every byte of the hostile input is now a visible cell, so widths agree with the screen.
  const std::string got = sanitize(
      "\x1b[2J\x07\xc2\x9b\xff"
      "ab");
  EXPECT_EQ(got, "?[2J???ab");
  // Four cells for "?[2J", three for BEL, the two-byte C1 control and 0xff, and two for "ab" make
  // 9.
  EXPECT_EQ(lineWidth(got), 9);
}

}  // namespace
}  // namespace dorvik::term
