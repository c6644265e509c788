#include "format/bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/units.hpp"

namespace dorvik {
namespace {

TEST(ByteFormat, FormatRateChoosesTheBandBeforeRounding) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.005, "0 MB/s"},   {-3, "0 MB/s"},       {0, "0 MB/s"},       {0.01, "0.01 MB/s"},
      {0.5, "0.50 MB/s"},  {0.999, "1.00 MB/s"}, {1, "1.0 MB/s"},     {1.5, "1.5 MB/s"},
      {9.96, "10.0 MB/s"}, {10, "10 MB/s"},      {123.4, "123 MB/s"}, {2.5e6, "2500000 MB/s"},
  };
  for (const auto& [mb, want] : cases) EXPECT_EQ(formatRate(mb), want) << mb;
  // A bogus huge rate is printed whole, not cut off inside a fixed buffer.
  const std::string huge = formatRate(1e100);
  EXPECT_EQ(huge.size(), 101 + std::string(" MB/s").size());
  EXPECT_EQ(huge.substr(0, 16), "1000000000000000");
  EXPECT_EQ(huge.substr(huge.size() - 5), " MB/s");
}

using testing::GiB;
using testing::KiB;
using testing::MiB;
constexpr std::uint64_t TiB = GiB * 1024;

TEST(ByteFormat, HumanBytesStepsStrictlyAbovePowersOf1024) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1024 B"},
      {1025, "1.0 KB"},
      {1536, "1.5 KB"},
      {MiB, "1024.0 KB"},
      {MiB + 1, "1.0 MB"},
      {GiB, "1024.0 MB"},
      {GiB + 1, "1.0 GB"},
      {16 * GiB, "16.0 GB"},
      {TiB, "1024.0 GB"},
      {TiB + 1, "1.0 TB"},
      {UINT64_MAX, "16777216.0 TB"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(humanBytes(v), want) << v;
}

TEST(ByteFormat, ShortAndCompactStepAtPowersOf1024) {
  struct Case {
    std::uint64_t v;
    const char* shortForm;
    const char* compact;
  };
  const std::vector<Case> cases = {
      {0, "0", "0"},
      {1023, "1023", "1023"},
      {1024, "1K", "1.0K"},
      {1536, "2K", "1.5K"},
      {MiB - 1, "1024K", "1024.0K"},
      {MiB, "1M", "1.0M"},
      {GiB + GiB / 2, "2G", "1.5G"},
      {GiB * 5 / 2, "2G", "2.5G"},  // printf rounds half to even
      {TiB, "1T", "1.0T"},
      {2000 * GiB, "2T", "2.0T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(humanBytesShort(c.v), c.shortForm) << c.v;
    EXPECT_EQ(humanBytesCompact(c.v), c.compact) << c.v;
  }
}

}  // namespace
}  // namespace dorvik
