#pragma once
// The network card's rate bar.
#include <string>

namespace dorvik {

// Five cells, one per 2 MB/s, coloured by the rate.
std::string netBar(double rate);

}  // namespace dorvik
