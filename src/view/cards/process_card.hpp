#pragma once
// The process card's helpers; `shorten` (cards.hpp) and `padCodePoints` serve the sensors card.
#include <string>
#include <string_view>

namespace dorvik {

// Five cells, one per 20 % of one CPU, coloured by the unclamped share: "▮▮▯▯▯".
std::string miniBar(double percent);
// `s` filled with blanks on the right to `width` code points, as "%-12s" counts them.
std::string padCodePoints(std::string_view s, int width);
// `s` made exactly `cells` terminal cells wide: filled with blanks, or cut to one cell less
// and ended with "…". A name in a wide script then lines up with the others, which counting
// code points (as "%-12s" does) would push right by a cell per wide character.
std::string fitToCells(std::string_view s, int cells);
// One process line: "%-12s  %s  %5.1f%%", the name fitted to twelve cells, the bar and the share.
std::string formatProcessLine(std::string_view name, double cpu);

}  // namespace dorvik
