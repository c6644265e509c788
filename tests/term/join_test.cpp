#include "platform/term/join.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik::term {
namespace {

struct JoinCase {
  std::vector<std::string> blocks;
  std::string want;
};

TEST(JoinVertical, StacksLinesPaddedToTheWidestOfAll) {
  const std::vector<JoinCase> cases = {
      {{}, ""},
      {{"only\nblock  x\n"}, "only\nblock  x\n"},  // one block: unchanged, even unpadded
      {{"ab", "c"}, "ab\nc "},
      {{"", "xyz"}, "   \nxyz"},                   // an empty block is one empty line
      {{"a\nbb", "", "ccc"}, "a  \nbb \n   \nccc"},
      {{"x\n", "y"}, "x\n \ny"},                   // a trailing newline ends with an empty line
      // Widths are display cells: escapes add nothing, a wide character two.
      {{"\x1b[1mab\x1b[0m", "\xe4\xb8\x80\xe4\xb8\x80"}, "\x1b[1mab\x1b[0m  \n\xe4\xb8\x80\xe4\xb8\x80"},
      {{"\xe2\x97\x89 CPU", "abcdefgh"}, "\xe2\x97\x89 CPU   \nabcdefgh"},
  };
  for (const JoinCase& c : cases) EXPECT_EQ(joinVertical(c.blocks), c.want);
}

TEST(JoinHorizontal, PlacesBlocksSideBySideTopAligned) {
  const std::vector<JoinCase> cases = {
      {{}, ""},
      {{"a\nbbb"}, "a\nbbb"},
      {{"a", "b"}, "ab"},
      // Each block is padded to its own widest line; shorter blocks get empty lines below.
      {{"a\nbbb", "x"}, "a  x\nbbb "},
      {{"1", "22\n3\n4", ""}, "122\n 3 \n 4 "},
      {{"", ""}, ""},
      {{"\x1b[91mab\x1b[0m\nc", "\xe4\xb8\x80\nd"}, "\x1b[91mab\x1b[0m\xe4\xb8\x80\nc d "},
  };
  for (const JoinCase& c : cases) EXPECT_EQ(joinHorizontal(c.blocks), c.want);
}

TEST(JoinHorizontal, ComposesWithVertical) {
  const std::string left = joinVertical({"CPU", "Memory"});
  const std::string right = joinVertical({"Disk", "Net", "Power"});
  EXPECT_EQ(joinHorizontal({left, " ", right}), "CPU    Disk \nMemory Net  \n       Power");
}

}  // namespace
}  // namespace dorvik::term
