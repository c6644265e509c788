#include "view/palette.hpp"

#include <cmath>

namespace dorvik {

const term::Style titleStyle{"#C79FD7", true};
const term::Style subtleStyle{"#737373", false};
const term::Style warnStyle{"#FFD75F", false};
const term::Style dangerStyle{"#FF5F5F", true};
const term::Style okStyle{"#A5D6A7", false};
const term::Style lineStyle{"#404040", false};
const term::Style hatStyle{"#FF4D4D", false};
const term::Style primaryStyle{"#BD93F9", false};

namespace {

constexpr int kBarCells = 16;

}  // namespace

std::string progressBar(double percent) {
  // NaN would make the cell count undefined; a missing reading shows as an empty bar.
  if (std::isnan(percent) || percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int filled = static_cast<int>(percent / 100 * kBarCells);
  std::string bar;
  bar.reserve(static_cast<std::size_t>(kBarCells) * 3);  // at most 3 bytes a cell
  for (int i = 0; i < kBarCells; ++i) bar += i < filled ? "\u2588" : "\u2591";
  return colorizePercent(percent, bar);
}

std::string colorizePercent(double percent, std::string_view s) {
  if (percent >= 85) return dangerStyle.render(s);
  if (percent >= 60) return warnStyle.render(s);
  return okStyle.render(s);
}

}  // namespace dorvik
