#pragma once
// The sensors card's helper.
#include <string>

namespace dorvik {

// `t` printed "%.1f": danger from 85, warning from 70, subtle below.
std::string colorizeTemp(double t);

}  // namespace dorvik
