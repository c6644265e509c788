#pragma once
// Terminal styling: foreground colour and bold, degraded to the terminal's colour capability.
#include <string>
#include <string_view>

#include "platform/env.hpp"

namespace dorvik::term {

enum class ColorProfile { None, ANSI16, ANSI256, TrueColor };

// The capability the environment and standard output call for (pure; the rules are exact).
ColorProfile detectColorProfile(const Environment& env, bool stdoutIsTerminal);

// The process's capability: decided once, at the first call, from the process environment
// and whether standard output is a terminal.
ColorProfile colorProfile();
// Fixes the capability for the rest of the process (tests, benchmarks).
void overrideColorProfile(ColorProfile profile);

// The attribute of a "#rrggbb" colour at a capability, e.g. "38;5;182"; empty for None.
std::string colorAttribute(std::string_view hex, ColorProfile profile);

struct Style {
  std::string foreground;  // "#rrggbb"
  bool bold = false;

  // CR LF becomes LF and a tab four blanks; each line is wrapped in ESC[<1;colour>m ... ESC[0m
  // (nothing at all without colour), and a text of several lines is padded with blanks to
  // its widest line. Renders at the process's capability.
  std::string render(std::string_view text) const;
  std::string render(std::string_view text, ColorProfile profile) const;
};

}  // namespace dorvik::term
