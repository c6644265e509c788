#pragma once
// The process card's helpers; `shorten` (cards.hpp) and `padCodePoints` serve the sensors card too.
#include <string>
#include <string_view>

namespace dorvik {

// Five cells, one per 20 % of one CPU, coloured by the unclamped share: "▮▮▯▯▯".
std::string miniBar(double percent);
// `s` filled with blanks on the right to `width` code points, as "%-12s" counts them.
std::string padCodePoints(std::string_view s, int width);
// One process line: "%-12s  %s  %5.1f%%" with the shortened name, the bar and the share.
std::string formatProcessLine(std::string_view name, double cpu);

}  // namespace dorvik
