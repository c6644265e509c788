/*
 * Checks the lines renderCPUCard makes from a CPUStatus. Total usage comes first and the load
 * averages second, followed by at most three cores, busiest first, or by a notice when the
 * per-core values are estimates. The styled fixture pins the colours, while the plain one leaves
 * escapes out so that wording, order and padding can be compared directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "platform/term/style.hpp"
#include "support/styled_text.hpp"
#include "view/cards/cards.hpp"

namespace dorvik {
namespace {

using namespace testing;

class CPUCardTest : public testing::PlainProfileTest {};

class StyledCPUCardTest : public testing::TrueColorProfileTest {};

TEST_F(StyledCPUCardTest, TotalLoadAndCoresAreByteExact) {
  CPUStatus cpu;
  cpu.Usage = 42.5;
  cpu.Load1 = 1.5;
  cpu.Load5 = 2.25;
  cpu.Load15 = 3;
  cpu.PCoreCount = 6;
  cpu.ECoreCount = 4;
  cpu.LogicalCPU = 10;
  // Cores are sorted by load but keep the number of their place in this list, counted from 1, so
  // 90 at index 1 becomes Core2. Its bar is 90% of 16 cells, 14.4, cut to 14.
  cpu.PerCore = {12.5, 90, 61};
  const cardData card = renderCPUCard(cpu);
  EXPECT_EQ(card.icon, "◉");
  EXPECT_EQ(card.title, "CPU");
  const std::vector<std::string> expected = {
      "Total  " + sgr(ok, bar(6)) + "   42.5%",      sgr(subtle, "Load   1.50 / 2.25 / 3.00  (6P+4E)"),
      "Core2  " + sgr(danger, bar(14)) + "   90.0%", "Core3  " + sgr(warn, bar(9)) + "   61.0%",
      "Core1  " + sgr(ok, bar(2)) + "   12.5%",
  };
  EXPECT_EQ(card.lines, expected);
}

TEST_F(StyledCPUCardTest, EstimatedPerCoreShowsOnlyTheNotice) {
  CPUStatus cpu;
  // The flag wins over the values: four cores are given, yet none gets a line.
  cpu.PerCoreEstimated = true;
  cpu.PerCore = {50, 50, 50, 50};
  cpu.LogicalCPU = 4;
  const cardData card = renderCPUCard(cpu);
  ASSERT_EQ(card.lines.size(), 3u);
  EXPECT_EQ(card.lines[2], sgr(subtle, "Per-core data unavailable (using averaged load)"));
}

TEST_F(CPUCardTest, ThreeBusiestCoresHighestFirst) {
  CPUStatus cpu;
  cpu.PerCore = {5, 80, 80, 10};
  const cardData card = renderCPUCard(cpu);
  // Total, load and three cores; the core at 5% is left out.
  ASSERT_EQ(card.lines.size(), 5u);
  const std::string core2 = "Core2  " + bar(12) + "   80.0%";
  const std::string core3 = "Core3  " + bar(12) + "   80.0%";
  // Equal cores may come out in either order.
  EXPECT_TRUE((card.lines[2] == core2 && card.lines[3] == core3) || (card.lines[2] == core3 && card.lines[3] == core2))
      << card.lines[2] << " / " << card.lines[3];
  EXPECT_EQ(card.lines[4], "Core4  " + bar(1) + "   10.0%");
}

TEST_F(CPUCardTest, CoreLabelsArePaddedToTwoCharacters) {
  CPUStatus single;
  single.PerCore = {42};
  const cardData one = renderCPUCard(single);
  ASSERT_EQ(one.lines.size(), 3u);
  EXPECT_EQ(one.lines[2], "Core1  " + bar(6) + "   42.0%");

  CPUStatus sixteen;
  sixteen.PerCore.assign(16, 1.0);
  // Index 11 is Core12, whose second digit takes the place of the padding blank, so the bars stay
  // aligned. The other 15 cores tie, so their lines are not compared.
  sixteen.PerCore[11] = 99;
  const cardData many = renderCPUCard(sixteen);
  ASSERT_EQ(many.lines.size(), 5u);
  EXPECT_EQ(many.lines[2], "Core12 " + bar(15) + "   99.0%");
}

TEST_F(CPUCardTest, LoadLineForms) {
  struct Case {
    std::int64_t p, e;
    const char* line;
  };
  // The split form needs both counts above zero; otherwise the line falls back to LogicalCPU and
  // has no "Load" label.
  const Case cases[] = {
      {6, 4, "Load   1.00 / 0.50 / 0.25  (6P+4E)"},
      {8, 0, "1.00 / 0.50 / 0.25  (8 cores)"},
      {0, 4, "1.00 / 0.50 / 0.25  (8 cores)"},
      {0, 0, "1.00 / 0.50 / 0.25  (8 cores)"},
  };
  for (const Case& c : cases) {
    CPUStatus cpu;
    cpu.Load1 = 1;
    cpu.Load5 = 0.5;
    cpu.Load15 = 0.25;
    cpu.LogicalCPU = 8;
    cpu.PCoreCount = c.p;
    cpu.ECoreCount = c.e;
    EXPECT_EQ(renderCPUCard(cpu).lines[1], c.line) << c.p << "P " << c.e << "E";
  }
}

TEST_F(CPUCardTest, FailedProbeRecordGivesTwoLines) {
  const cardData card = renderCPUCard(CPUStatus{});
  // A default record has zero usage and no cores, so the card ends after the load line.
  const std::vector<std::string> expected = {"Total  " + bar(0) + "    0.0%", "0.00 / 0.00 / 0.00  (0 cores)"};
  EXPECT_EQ(card.lines, expected);
}

TEST_F(CPUCardTest, FallbackUsageAboveHundredPrintsUnchangedWithFullBar) {
  CPUStatus cpu;
  cpu.Usage = 350;
  // The bar stops at its 16 cells while the number is printed as given.
  EXPECT_EQ(renderCPUCard(cpu).lines[0], "Total  " + bar(16) + "  350.0%");
}

TEST_F(CPUCardTest, UnreadableCoreValuesSortLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CPUStatus cpu;
  // NaN compares false with everything, so sorting with a bare "greater than" would break the
  // ordering std::sort requires. The third core line is one of the NaN cores, and which one is
  // left open.
  cpu.PerCore = {nan, 20, nan, 30, nan};
  const cardData card = renderCPUCard(cpu);
  ASSERT_EQ(card.lines.size(), 5u);
  EXPECT_EQ(card.lines[2].rfind("Core4  ", 0), 0u);
  EXPECT_EQ(card.lines[3].rfind("Core2  ", 0), 0u);
}

}  // namespace
}  // namespace dorvik
