#pragma once
// What styled view output looks like, for byte-exact tests at a fixed colour capability.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/term/style.hpp"

namespace dorvik::testing {

// True-colour attributes of the palette's styles.
inline const std::string ok = "38;2;165;214;167";
inline const std::string warn = "38;2;255;215;95";
inline const std::string danger = "1;38;2;255;95;95";
inline const std::string subtle = "38;2;115;115;115";

// `text` wrapped in one select-graphic-rendition sequence and its reset.
inline std::string sgr(std::string_view attrs, std::string_view text) {
  return "\x1b[" + std::string(attrs) + "m" + std::string(text) + "\x1b[0m";
}

// A bar of `width` cells, the first `full` of them filled.
inline std::string cellBar(int full, int width, std::string_view filled, std::string_view empty) {
  std::string out;
  for (int i = 0; i < width; ++i) out += i < full ? filled : empty;
  return out;
}
// The 16-cell usage bar.
inline std::string bar(int full) { return cellBar(full, 16, "█", "░"); }
// The five-cell throughput and process bars.
inline std::string cells(int full) { return cellBar(full, 5, "▮", "▯"); }

// The lines of a rendered text, split at every newline.
inline std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

// The colour capability is process-wide, so every test fixes it before it renders.
template <term::ColorProfile Profile>
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { term::overrideColorProfile(Profile); }
};
using PlainProfileTest = ProfileTest<term::ColorProfile::None>;
using TrueColorProfileTest = ProfileTest<term::ColorProfile::TrueColor>;

}  // namespace dorvik::testing
