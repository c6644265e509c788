/*
 * Feeds hand-filled memory records to renderMemoryCard and compares the returned lines with
 * literal text. The lines keep a fixed order (used, its sizes, free, its size, swap, then an
 * optional status), so the tests pick them by index. One fixture expects colour codes in the
 * lines, the other bare text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/term/style.hpp"
#include "support/styled_text.hpp"
#include "support/units.hpp"
#include "view/cards/cards.hpp"

namespace dorvik {
namespace {

using namespace testing;

using testing::GiB;
using testing::MiB;

class MemoryCardTest : public testing::PlainProfileTest {};

class StyledMemoryCardTest : public testing::TrueColorProfileTest {};

TEST_F(StyledMemoryCardTest, SixLinesByteExact) {
  MemoryStatus mem;
  // 16 - 4 GiB leaves the 12.0 GB available, and 100 - 25 gives the free bar 75%, which is 12 of
  // its 16 cells.
  mem.Used = 4 * GiB;
  mem.Total = 16 * GiB;
  mem.UsedPercent = 25;
  mem.SwapUsed = 512 * MiB;
  mem.SwapTotal = 2 * GiB;
  mem.Pressure = "warn";
  const cardData card = renderMemoryCard(mem);
  EXPECT_EQ(card.icon, "◫");
  EXPECT_EQ(card.title, "Memory");
  const std::vector<std::string> expected = {
      "Used   " + sgr(ok, bar(4)) + "   25.0%",
      sgr(subtle, "4.0 GB / 16.0 GB total"),
      // The free bar follows the same thresholds, so plenty of free memory looks warm.
      "Free   " + sgr(warn, bar(12)) + "   75.0%",
      sgr(subtle, "12.0 GB available"),
      "Swap   " + sgr(ok, bar(4)) + "   25.0% " + sgr(subtle, "(512.0M/2.0G)"),
      sgr(warn, "Status warn"),
  };
  EXPECT_EQ(card.lines, expected);
}

TEST_F(StyledMemoryCardTest, NoSwapIsDimTextAfterAPlainLabel) {
  MemoryStatus mem;
  mem.Total = 8 * GiB;
  EXPECT_EQ(renderMemoryCard(mem).lines[4], "Swap   " + sgr(subtle, "not in use"));
}

TEST_F(StyledMemoryCardTest, StatusLineFollowsPressure) {
  struct Case {
    const char* pressure;
    std::string attrs;
  };
  // A pressure word outside the three known ones is still printed, in the ok colour.
  const Case cases[] = {{"normal", ok}, {"warn", warn}, {"critical", danger}, {"strange", ok}};
  for (const Case& c : cases) {
    MemoryStatus mem;
    mem.Pressure = c.pressure;
    const cardData card = renderMemoryCard(mem);
    ASSERT_EQ(card.lines.size(), 6u) << c.pressure;
    EXPECT_EQ(card.lines[5], sgr(c.attrs, std::string("Status ") + c.pressure));
  }
  // The default record gets no status line, so index 5 exists only when a pressure is set.
  EXPECT_EQ(renderMemoryCard(MemoryStatus{}).lines.size(), 5u);
}

TEST_F(MemoryCardTest, FailedProbeRecord) {
  const std::vector<std::string> expected = {"Used   " + bar(0) + "    0.0%", "0 B / 0 B total",
                                             "Free   " + bar(16) + "  100.0%", "0 B available", "Swap   not in use"};
  EXPECT_EQ(renderMemoryCard(MemoryStatus{}).lines, expected);
}

TEST_F(MemoryCardTest, SwapInUseWithoutATotalShowsTheBarAtZero) {
  MemoryStatus mem;
  // Some swap in use is enough to show the bar; with a total of zero there is no ratio, hence
  // 0.0%.
  mem.SwapUsed = 4096;
  EXPECT_EQ(renderMemoryCard(mem).lines[4], "Swap   " + bar(0) + "    0.0% (4.0K/0)");
}

TEST_F(MemoryCardTest, UsedAboveTotalNeverWrapsAround) {
  MemoryStatus mem;
  // 8 - 9 GiB is below zero, which unsigned arithmetic would turn into a huge amount.
  mem.Used = 9 * GiB;
  mem.Total = 8 * GiB;
  mem.UsedPercent = 100;
  EXPECT_EQ(renderMemoryCard(mem).lines[3], "0 B available");
}

}  // namespace
}  // namespace dorvik
