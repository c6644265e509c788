#pragma once
// Turning the bytes a terminal sends into key names.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::tui {

struct DecodedKeys {
  std::vector<std::string> keys;
  // Bytes used; the rest is an unfinished sequence that more input may complete.
  std::size_t consumed = 0;
};

// Key names: a printable character is itself ("q", "Q", "é"), " " is "space"; control
// characters are "ctrl+a" ... with "tab", "enter", "backspace" and "esc" for their keys;
// an Escape prefix makes "alt+q"; escape sequences give "up", "pgdown", "f5",
// "ctrl+shift+left" and so on, and "unknown" when they name nothing we know. Two Escapes are
// two "esc", unless an escape sequence follows: "\x1b\x1b[A" is "alt+up".
//
// A lone Escape and the start of an escape sequence look alike, so without `flush` an
// unfinished sequence at the end is left unconsumed. The caller waits a short while for more
// bytes and, if none come, decodes again with `flush`: the Escape then stands alone.
DecodedKeys decodeKeys(std::string_view bytes, bool flush);

// How long a lone Escape waits for the rest of a sequence.
inline constexpr int kEscapeTimeoutMs = 50;

}  // namespace dorvik::tui
