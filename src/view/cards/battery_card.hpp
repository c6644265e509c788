#pragma once
// The power card's helpers.
#include <string>
#include <string_view>

namespace dorvik {

// 16 cells, "█" per sixteenth of the charge level held to 0..100, coloured by colorizeBattery.
std::string batteryProgressBar(double percent);
// `s` in the danger colour below 20 %, the warning colour below 50 %, the ok colour above.
std::string colorizeBattery(double percent, std::string_view s);
// The first character in upper case, every other in lower case.
std::string capitalizeStatus(std::string_view s);

}  // namespace dorvik
