/*
 * Wraps the POSIX write and window-size calls, turning failures into returned values, and builds
 * the cursor move for the end of a run.
 */
#include "platform/tui/terminal.hpp"
#include "platform/errno_text.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace dorvik::tui {

std::string cursorBelow(std::size_t rows) {
  if (rows == 0) return "";
  // For 5 rows this goes to row 5, column 1, and the line feed then moves to row 6.
  return "\x1b[" + std::to_string(rows) + ";1H\r\n";
}

MaybeError writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return Error("writing to the terminal: " + errnoText(errno));
      continue;
    }
    // A write that returns 0 sets no errno, so EIO stands in and the loop cannot spin.
    const int err = n < 0 ? errno : EIO;
    return Error("writing to the terminal: " + errnoText(err));
  }
  return std::nullopt;
}

std::optional<TerminalSize> querySize(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return TerminalSize{ws.ws_col, ws.ws_row};
}

}  // namespace dorvik::tui
