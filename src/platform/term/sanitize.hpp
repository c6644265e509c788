#pragma once
// Outside text (tool output, process and device names, environment values) must never reach
// the terminal as a control sequence.
#include <string>
#include <string_view>

namespace dorvik::term {

// Control characters (C0, DEL, C1) become U+FFFD-free visible replacements and invalid UTF-8
// bytes become "?", so the result is safe to draw and counts as it looks.
std::string sanitize(std::string_view text);

}  // namespace dorvik::term
