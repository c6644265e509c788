#pragma once
// The few POSIX terminal operations the runtime needs, with their errors as values.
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

// The text of an errno value, safe to call from any thread.
std::string errnoText(int err);

// Sequences written when a run starts and when it ends.
inline constexpr std::string_view kEnterAltScreen = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
inline constexpr std::string_view kEnterSameScreen = "\x1b[?25l\x1b[H\x1b[2J";
inline constexpr std::string_view kLeaveAltScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
inline constexpr std::string_view kLeaveSameScreen = "\x1b[0m\x1b[?25h";

}  // namespace dorvik::tui
