#pragma once
// One real number through printf's own conversion: widths, rounding and nan/inf read exactly
// as printf prints them ("%5.1f" of inf is "  inf", right-aligned).
#include <string>

namespace dorvik {

// `format` holds one conversion of a double and nothing else from outside. The text is sized
// by printf, so a huge value prints in full rather than cut inside a fixed buffer.
std::string printed(const char* format, double v);

}  // namespace dorvik
