// STUB: placeholder until this module lands.
#include "platform/term/style.hpp"

namespace dorvik {
namespace term {
ColorProfile detectColorProfile(const Environment&, bool) { return ColorProfile::None; }
ColorProfile colorProfile() { return ColorProfile::None; }
void overrideColorProfile(ColorProfile) {}
std::string colorAttribute(std::string_view, ColorProfile) { return {}; }
std::string Style::render(std::string_view t) const { return std::string(t); }
std::string Style::render(std::string_view t, ColorProfile) const { return std::string(t); }
}
}  // namespace dorvik
