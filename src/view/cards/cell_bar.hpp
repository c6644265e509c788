#pragma once
// The five-cell "▮▯" bar shared by the disk and network throughput lines.
#include <cmath>
#include <string>

namespace dorvik {

inline constexpr int kCellBarCells = 5;

// `cells` truncated toward zero and held to 0..5 filled cells (NaN fills none), as text.
inline std::string cellBar(double cells) {
  double whole = std::trunc(cells);
  int filled = 0;
  if (whole > kCellBarCells) filled = kCellBarCells;
  else if (whole > 0) filled = static_cast<int>(whole);
  std::string bar;
  for (int i = 0; i < kCellBarCells; ++i) bar += i < filled ? "▮" : "▯";
  return bar;
}

}  // namespace dorvik
