#pragma once
// Outside text (tool output, process and device names, environment values) must never reach
// the terminal as a control sequence.
#include <string>
#include <string_view>

namespace dorvik::term {

// Tab, newline and carriage return (a CR LF pair counting once) become a blank, so one field
// stays one line; every other control character (C0 including ESC, DEL, C1) and every byte
// that is not part of valid UTF-8 becomes "?". Printable text, multi-byte characters
// included, is kept byte for byte. The result is safe to draw and counts as it looks.
std::string sanitize(std::string_view text);

}  // namespace dorvik::term
