// Disk card: grouping and labels, one disk's line, the throughput bars.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/term/style.hpp"
#include "support/styled_text.hpp"
#include "support/units.hpp"
#include "view/cards/cards.hpp"
#include "view/cards/disk_card.hpp"

namespace dorvik {
namespace {

using namespace testing;

using testing::GiB;

// The used bytes are worked out from total and percent, so 25% of 500 GiB gives 125 GiB. The
// device and file system type are fixed, since the card does not show them.
DiskStatus disk(const char* mount, std::uint64_t total, double percent, bool external) {
  return DiskStatus{mount,  "/dev/disk9s1", static_cast<std::uint64_t>(total * percent / 100), total, percent,
                    "apfs", external};
}

class DiskCardTest : public testing::TrueColorProfileTest {};

TEST_F(DiskCardTest, OneInternalDiskByteExact) {
  // 9.99 is printed rounded as 10.0, but the bar counts full tens of the raw rate and stays empty.
  const cardData card = renderDiskCard({disk("/", 500 * GiB, 25, false)}, DiskIOStatus{9.99, 31});
  EXPECT_EQ(card.icon, "▥");
  EXPECT_EQ(card.title, "Disk");
  const std::vector<std::string> expected = {
      "INTR   " + sgr(ok, bar(4)) + "   25.0% (125G/500G)",
      "Read   " + sgr(ok, cells(0)) + "  10.0 MB/s",
      "Write  " + sgr(warn, cells(3)) + "  31.0 MB/s",
  };
  EXPECT_EQ(card.lines, expected);
}

TEST_F(DiskCardTest, InternalDisksFirstThenExternalEachNumberedWhenMoreThanOne) {
  // Largest first as the probe leaves it, internal and external interleaved.
  const std::vector<DiskStatus> disks = {
      disk("/Volumes/Big", 2000 * GiB, 50, true),
      disk("/", 1000 * GiB, 60, false),
      disk("/Volumes/Mid", 500 * GiB, 10, true),
  };
  // The largest disk is external, so it comes after the internal one. A group of one has no
  // number; the two external disks get 1 and 2. Sizes change unit at 1024, so 1000 GiB stays 1000G
  // while 2000 GiB, about 1.95 TiB, rounds to 2T.
  const cardData card = renderDiskCard(disks, DiskIOStatus{});
  ASSERT_EQ(card.lines.size(), 5u);
  EXPECT_EQ(card.lines[0], "INTR   " + sgr(warn, bar(9)) + "   60.0% (600G/1000G)");
  EXPECT_EQ(card.lines[1], "EXTR1  " + sgr(ok, bar(8)) + "   50.0% (1000G/2T)");
  EXPECT_EQ(card.lines[2], "EXTR2  " + sgr(ok, bar(1)) + "   10.0% (50G/500G)");
  EXPECT_EQ(card.lines[3], "Read   " + sgr(ok, cells(0)) + "  0.0 MB/s");

  // The reverse case: two internal disks are numbered and the lone external one is not.
  const cardData mixed = renderDiskCard(
      {disk("/", 900 * GiB, 1, false), disk("/data", 800 * GiB, 1, false), disk("/Volumes/USB", 100 * GiB, 1, true)},
      DiskIOStatus{});
  ASSERT_EQ(mixed.lines.size(), 5u);
  EXPECT_EQ(mixed.lines[0].substr(0, 7), "INTR1  ");
  EXPECT_EQ(mixed.lines[1].substr(0, 7), "INTR2  ");
  EXPECT_EQ(mixed.lines[2].substr(0, 7), "EXTR   ");
}

TEST_F(DiskCardTest, EmptyListSaysCollectingAndKeepsTheRateLines) {
  // The rates do not depend on the disk list, so both lines stay when it is empty. 120 MB/s would
  // be twelve cells, but the bar ends at five.
  const cardData card = renderDiskCard({}, DiskIOStatus{120, 0.04});
  const std::vector<std::string> expected = {
      sgr(subtle, "Collecting..."),
      "Read   " + sgr(danger, cells(5)) + "  120.0 MB/s",
      "Write  " + sgr(ok, cells(0)) + "  0.0 MB/s",
  };
  EXPECT_EQ(card.lines, expected);

  // Rates the probe never produces still print whole, as printf would.
  const cardData huge = renderDiskCard({}, DiskIOStatus{1e300, -0.04});
  // 1e300 printed with one decimal takes 303 characters, so the buffer needs room for more than
  // that.
  char want[400];
  std::snprintf(want, sizeof want, "%.1f", 1e300);
  EXPECT_EQ(huge.lines[1], "Read   " + sgr(danger, cells(5)) + "  " + want + " MB/s");
  // Rounding -0.04 gives zero but keeps the sign, as printf does.
  EXPECT_EQ(huge.lines[2], "Write  " + sgr(ok, cells(0)) + "  -0.0 MB/s");
}

TEST_F(DiskCardTest, DiskLineFormatsPercentAndBytes) {
  struct Case {
    const char* label;
    DiskStatus d;
    std::string want;
  };
  // The percentage is taken from the record, not worked out from the bytes: the third case says
  // 100% with 1.5 GiB of 8 TiB used. 99.96 prints as 100.0 while its bar, 15.99 cells, stays at
  // 15. A total of zero and a NaN percentage must still give a complete line.
  const Case cases[] = {
      {"INTR", DiskStatus{"/", "", 0, 0, 0, "", false}, "INTR   " + sgr(ok, bar(0)) + "    0.0% (0/0)"},
      {"EXTR2", DiskStatus{"/", "", 1023, 1024, 99.96, "", true},
       "EXTR2  " + sgr(danger, bar(15)) + "  100.0% (1023/1K)"},
      {"INTR", DiskStatus{"/", "", 3 * GiB / 2, 8ULL << 40, 100, "", false},
       "INTR   " + sgr(danger, bar(16)) + "  100.0% (2G/8T)"},
      {"INTR", DiskStatus{"/", "", 0, GiB, std::nan(""), "", false}, "INTR   " + sgr(ok, bar(0)) + "    nan% (0/1G)"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDiskLine(c.label, c.d), c.want) << c.label;
}

TEST_F(DiskCardTest, DiskLineShowsNoMountDeviceOrType) {
  // The line carries colour escapes of its own, so a search for any ESC byte would fail; the
  // checks look for the sequences and words planted in these fields.
  DiskStatus d{"/Volumes/\x1b[2JEvil", "/dev/\x1b]0;pwn\x07", 1, 2 * GiB, 0, "\x1b[31m", false};
  const std::string line = formatDiskLine("INTR", d);
  EXPECT_EQ(line.find("Evil"), std::string::npos);
  EXPECT_EQ(line.find("pwn"), std::string::npos);
  EXPECT_EQ(line.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(line.find("\x1b[31m"), std::string::npos);
}

TEST_F(DiskCardTest, IoBarFillsPerTenMBAndColoursOnItsOwnScale) {
  struct Case {
    double rate;
    int filled;
    const std::string& colour;
  };
  // One cell for each full 10 MB/s, five at most. The colour has limits of its own: 30 is still ok
  // and 80 still warn, so 50 and 80.1 both fill the bar yet differ in colour. Negative rates and
  // NaN give an empty bar and infinity a full one.
  const Case cases[] = {
      {0, 0, ok},
      {9.99, 0, ok},
      {10, 1, ok},
      {30, 3, ok},
      {31, 3, warn},
      {50, 5, warn},
      {80, 5, warn},
      {80.1, 5, danger},
      {1e300, 5, danger},
      {-4, 0, ok},
      {-1e300, 0, ok},
      {std::numeric_limits<double>::infinity(), 5, danger},
      {std::nan(""), 0, ok},
  };
  for (const auto& c : cases) EXPECT_EQ(ioBar(c.rate), sgr(c.colour, cells(c.filled))) << c.rate;
}

TEST(DiskLabel, PrefixAloneOnlyForASingleDisk) {
  // Takes the prefix, an index counted from 0 and the size of the group; the number shown is the
  // index plus one.
  EXPECT_EQ(diskLabel("INTR", 0, 1), "INTR");
  EXPECT_EQ(diskLabel("INTR", 0, 2), "INTR1");
  EXPECT_EQ(diskLabel("EXTR", 2, 3), "EXTR3");
}

TEST(SplitDisks, KeepsTheInputOrderWithinEachGroup) {
  // Labels are numbered by place within a group, so a split that reordered its input would give
  // disks the wrong numbers. The two kinds alternate here to show that each group keeps its order.
  const std::vector<DiskStatus> disks = {disk("/a", 4 * GiB, 0, true), disk("/b", 3 * GiB, 0, false),
                                         disk("/c", 2 * GiB, 0, true), disk("/d", GiB, 0, false)};
  const DiskGroups g = splitDisks(disks);
  ASSERT_EQ(g.internal.size(), 2u);
  ASSERT_EQ(g.external.size(), 2u);
  EXPECT_EQ(g.internal[0].Mount, "/b");
  EXPECT_EQ(g.internal[1].Mount, "/d");
  EXPECT_EQ(g.external[0].Mount, "/a");
  EXPECT_EQ(g.external[1].Mount, "/c");
}

}  // namespace
}  // namespace dorvik
