#pragma once
// The few POSIX terminal operations the runtime needs, with their errors as values.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace dorvik::tui {

// Writes all of `bytes` to `fd`: retries after signals, continues partial writes and waits
// out a full non-blocking descriptor. Any other failure is an error naming errno.
MaybeError writeAll(int fd, std::string_view bytes);

struct TerminalSize {
  int width = 0;
  int height = 0;
};

// The window size of the terminal on `fd`, none when it cannot be read.
std::optional<TerminalSize> querySize(int fd);

// Sequences written when a run starts and when it ends.
inline constexpr std::string_view kEnterAltScreen = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
inline constexpr std::string_view kEnterSameScreen = "\x1b[?25l\x1b[H\x1b[2J";
inline constexpr std::string_view kLeaveAltScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
inline constexpr std::string_view kLeaveSameScreen = "\x1b[0m\x1b[?25h";

// Puts the cursor at the start of the line below the `rows` drawn from the top, so that what
// follows the run (the shell's prompt) is not written over them where the screen stays as it
// is: with no alternate screen, or one the terminal ignores. On the last row of the screen the
// line feed scrolls instead. Leaving the alternate screen puts the cursor back where it was.
std::string cursorBelow(std::size_t rows);

}  // namespace dorvik::tui
