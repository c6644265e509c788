#include "format/printed.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace dorvik {
namespace {

TEST(Printed, ReadsAsPrintfPrintsIt) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* format;
    double v;
    const char* want;
  };
  const Case cases[] = {
      {"%5.1f", 42.25, " 42.2"}, {"%5.1f", 350, "350.0"}, {"%5.1f%%", 7, "  7.0%"},
      {"%5.1f", nan, "  nan"},   {"%5.1f", inf, "  inf"}, {"%5.1f", -inf, " -inf"},
      {"%.2f", nan, "nan"},      {"%.0f", 2.5, "2"},      {"%.1f MB/s", 1.25, "1.2 MB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.format, c.v), c.want) << c.format << " " << c.v;
}

TEST(Printed, AHugeValuePrintsInFull) {
  const std::string text = printed("%.1f", 1e300);
  EXPECT_EQ(text.size(), 301u + 2u);
  EXPECT_EQ(text.substr(0, 4), "1000");
  EXPECT_EQ(text.substr(text.size() - 2), ".0");
}

}  // namespace
}  // namespace dorvik
