#pragma once
// Conversion of a 24-bit colour to the nearest colour of the smaller terminal palettes.
#include <cstdint>
#include <optional>
#include <string_view>

namespace dorvik::term {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// "#rrggbb" (either case); nothing for any other text.
std::optional<Rgb> parseHexColor(std::string_view hex);

// Index 16..231 of the 6x6x6 colour cube of the 256-colour palette: each channel goes to
// its nearest cube level, a tie to the brighter one.
int ansi256Index(Rgb c);

// Index 0..15 of the 16-colour palette. Colours with hardly any chroma go to the grey of
// nearest lightness (black, bright black, white, bright white); all others to the nearest of
// the twelve chromatic colours by the CIEDE2000 colour difference.
int ansi16Index(Rgb c);

}  // namespace dorvik::term
