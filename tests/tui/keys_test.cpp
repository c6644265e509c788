#include "platform/tui/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik::tui {
namespace {

using Keys = std::vector<std::string>;

struct KeyCase {
  std::string bytes;
  Keys keys;
};

class CompleteInput : public ::testing::TestWithParam<KeyCase> {};

// Complete input decodes the same with and without the Escape timeout.
TEST_P(CompleteInput, DecodesToNames) {
  const KeyCase& c = GetParam();
  for (bool flush : {false, true}) {
    DecodedKeys d = decodeKeys(c.bytes, flush);
    EXPECT_EQ(d.keys, c.keys) << "flush=" << flush;
    EXPECT_EQ(d.consumed, c.bytes.size()) << "flush=" << flush;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CompleteInput,
    ::testing::Values(
        // The three quit keys and their look-alikes.
        KeyCase{"q", {"q"}}, KeyCase{"Q", {"Q"}}, KeyCase{"\x03", {"ctrl+c"}}, KeyCase{"\x1bq", {"alt+q"}},
        KeyCase{"\x1bQ", {"alt+Q"}}, KeyCase{"\x1b\x03", {"alt+ctrl+c"}}, KeyCase{"\x11", {"ctrl+q"}},
        // Several keys in one read.
        KeyCase{"abq", {"a", "b", "q"}}, KeyCase{"\x1b[Aq", {"up", "q"}}, KeyCase{"\x1bqq", {"alt+q", "q"}},
        // Control characters.
        KeyCase{"\r", {"enter"}}, KeyCase{"\t", {"tab"}}, KeyCase{"\x7f", {"backspace"}}, KeyCase{" ", {"space"}},
        KeyCase{std::string(1, '\0'), {"ctrl+@"}}, KeyCase{"\x1a", {"ctrl+z"}}, KeyCase{"\x1c", {"ctrl+\\"}},
        // Cursor keys in normal and application mode, with modifiers.
        KeyCase{"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}}, KeyCase{"\x1bOA\x1bOH", {"up", "home"}},
        KeyCase{"\x1b[1;5C", {"ctrl+right"}}, KeyCase{"\x1b[1;2A", {"shift+up"}}, KeyCase{"\x1b[1;3D", {"alt+left"}},
        KeyCase{"\x1b[1;8B", {"ctrl+alt+shift+down"}},
        // An Escape before an escape sequence is Alt on that key; before anything else it is
        // an Escape key of its own, however quickly the next key came.
        KeyCase{"\x1b\x1b[A", {"alt+up"}}, KeyCase{"\x1b\x1bOB", {"alt+down"}}, KeyCase{"\x1b\x1b[5~", {"alt+pgup"}},
        KeyCase{"\x1b\x1bq", {"esc", "alt+q"}}, KeyCase{"\x1b\x1b\x03", {"esc", "alt+ctrl+c"}},
        KeyCase{"\x1b\x1b\x1b[D", {"esc", "alt+left"}}, KeyCase{"\x1b\x1b\x1bq", {"esc", "esc", "alt+q"}},
        // Editing and function keys.
        KeyCase{"\x1b[3~\x1b[5~\x1b[6~", {"delete", "pgup", "pgdown"}}, KeyCase{"\x1b[3;5~", {"ctrl+delete"}},
        KeyCase{"\x1b[Z", {"shift+tab"}}, KeyCase{"\x1bOP\x1b[15~\x1b[24~", {"f1", "f5", "f12"}},
        // Sequences that name no key, and reports we never asked for.
        KeyCase{"\x1b[99~", {"unknown"}}, KeyCase{"\x1b[?1;2c", {"unknown"}}, KeyCase{"\x1b[<0;10;5M", {"unknown"}},
        KeyCase{"\x1b[99999999~", {"unknown"}}, KeyCase{"\x1b[1;2;3A", {"unknown"}}, KeyCase{"\x1bOx", {"unknown"}},
        // UTF-8 characters are one key each; broken bytes are unknown, never a quit.
        KeyCase{"é", {"é"}}, KeyCase{"日q", {"日", "q"}}, KeyCase{"\xf0\x9f\x98\x80", {"😀"}},
        KeyCase{"\xff", {"unknown"}}, KeyCase{"\xc0\xaf", {"unknown", "unknown"}},
        KeyCase{"\xe0\x80q", {"unknown", "unknown", "q"}}));

TEST(DecodeKeys, LoneEscapeWaitsForTheTimeout) {
  DecodedKeys waiting = decodeKeys("\x1b", false);
  EXPECT_TRUE(waiting.keys.empty());
  EXPECT_EQ(waiting.consumed, 0u);

  DecodedKeys alone = decodeKeys("\x1b", true);
  EXPECT_EQ(alone.keys, Keys{"esc"});
  EXPECT_EQ(alone.consumed, 1u);
}

TEST(DecodeKeys, KeysBeforeAnUnfinishedSequenceAreDeliveredAtOnce) {
  const struct {
    std::string bytes;
    Keys keys;
    std::size_t consumed;
  } cases[] = {
      {"a\x1b", {"a"}, 1},
      {"q\x1b[", {"q"}, 1},
      {"\x1b[1;5", {}, 0},
      {"\x1bO", {}, 0},
      // A second Escape may still begin Alt on a key that sends a sequence.
      {"\x1b\x1b", {}, 0},
      {"q\x1b\x1b[", {"q"}, 1},
      {"\x1b\x1b[1;5", {}, 0},
      {"x\xe6\x97", {"x"}, 1},  // two bytes of a three-byte character
  };
  for (const auto& c : cases) {
    DecodedKeys d = decodeKeys(c.bytes, false);
    EXPECT_EQ(d.keys, c.keys) << c.bytes;
    EXPECT_EQ(d.consumed, c.consumed) << c.bytes;
  }
}

TEST(DecodeKeys, AnUnfinishedSequenceAfterTheTimeoutIsNotAQuit) {
  const struct {
    std::string bytes;
    Keys keys;
  } cases[] = {
      {"\x1b[", {"alt+["}},
      {"\x1bO", {"alt+O"}},
      {"\x1b[1;5", {"unknown"}},
      {"\xe6\x97", {"unknown"}},
      // Two or three quick Escapes, arriving together or within the wait.
      {"\x1b\x1b", {"esc", "esc"}},
      {"\x1b\x1b\x1b", {"esc", "esc", "esc"}},
      // Escape, then Alt+[ or Alt+O.
      {"\x1b\x1b[", {"esc", "alt+["}},
      {"\x1b\x1bO", {"esc", "alt+O"}},
  };
  for (const auto& c : cases) {
    DecodedKeys d = decodeKeys(c.bytes, true);
    EXPECT_EQ(d.keys, c.keys) << c.bytes;
    EXPECT_EQ(d.consumed, c.bytes.size()) << c.bytes;
  }
}

TEST(DecodeKeys, ASequenceSplitAcrossReadsDecodesOnceComplete) {
  std::string pending;
  Keys seen;
  for (std::string chunk : {"\x1b", "[", "1;5", "A", "q"}) {
    pending += chunk;
    DecodedKeys d = decodeKeys(pending, false);
    seen.insert(seen.end(), d.keys.begin(), d.keys.end());
    pending.erase(0, d.consumed);
  }
  EXPECT_EQ(seen, (Keys{"ctrl+up", "q"}));
  EXPECT_TRUE(pending.empty());
}

TEST(DecodeKeys, AControlByteInsideASequenceEndsItAndStillCounts) {
  DecodedKeys d = decodeKeys("\x1b[1\x03", false);
  EXPECT_EQ(d.keys, (Keys{"unknown", "ctrl+c"}));
  EXPECT_EQ(d.consumed, 4u);
}

TEST(DecodeKeys, AnEndlessSequenceIsDroppedNotBuffered) {
  const std::string garbage = "\x1b[" + std::string(10000, '1');
  DecodedKeys d = decodeKeys(garbage, false);
  ASSERT_FALSE(d.keys.empty());
  EXPECT_EQ(d.keys.front(), "unknown");
  EXPECT_EQ(d.consumed, garbage.size());
  for (const std::string& k : d.keys) EXPECT_NE(k, "q");
}

}  // namespace
}  // namespace dorvik::tui
