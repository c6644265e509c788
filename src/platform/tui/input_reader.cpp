#include "platform/tui/input_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/tui/event_loop.hpp"
#include "platform/tui/keys.hpp"
#include "platform/tui/terminal.hpp"

namespace dorvik::tui {

WakePipe::~WakePipe() {
  for (int& fd : fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

MaybeError WakePipe::open() {
  if (::pipe(fds_) != 0) return Error("cannot create a pipe: " + errnoText(errno));
  for (int fd : fds_) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      return Error("cannot set up a pipe: " + errnoText(errno));
    }
  }
  return std::nullopt;
}

InputReader::InputReader(int inputFd, int sizeFd, const WakePipe& wake,
                         std::shared_ptr<Inbox> inbox)
    : inputFd_(inputFd), sizeFd_(sizeFd), wake_(wake), inbox_(std::move(inbox)) {}

InputReader::~InputReader() { stop(); }

MaybeError InputReader::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    return Error(std::string("cannot start the input thread: ") + e.what());
  }
  return std::nullopt;
}

void InputReader::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  const unsigned char byte = kStopByte;
  const ssize_t n = ::write(wake_.writeFd(), &byte, 1);
  (void)n;  // a full pipe wakes the thread all the same, and it sees the flag
  thread_.join();
}

void InputReader::postSize() {
  std::optional<TerminalSize> size = querySize(sizeFd_);
  if (!size) size = querySize(inputFd_);
  if (size) inbox_->post(WindowSizeMsg{size->width, size->height});
}

void InputReader::run() {
  std::string pending;
  const auto postKeys = [this, &pending](bool flush) {
    DecodedKeys decoded = decodeKeys(pending, flush);
    for (std::string& key : decoded.keys) inbox_->post(KeyMsg{std::move(key)});
    pending.erase(0, decoded.consumed);
  };

  bool inputOpen = true;
  while (!stopping_) {
    pollfd fds[2] = {{wake_.readFd(), POLLIN, 0}, {inputFd_, POLLIN, 0}};
    // An unfinished sequence gets a short wait for its rest; then it stands as it is.
    const int timeout = pending.empty() ? -1 : kEscapeTimeoutMs;
    const int ready = ::poll(fds, inputOpen ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      inbox_->post(RuntimeErrorMsg{Error("waiting for terminal input: " + errnoText(errno))});
      return;
    }
    if (ready == 0) {
      postKeys(true);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      unsigned char bytes[64];
      ssize_t n;
      while ((n = ::read(wake_.readFd(), bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          const int sig = bytes[i];
          if (sig == kStopByte) {
            stopping_ = true;
          } else if (sig == SIGWINCH) {
            postSize();
          } else {
            inbox_->post(SignalMsg{sig});
          }
        }
      }
    }
    if (stopping_) return;
    if (inputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      char bytes[4096];
      const ssize_t n = ::read(inputFd_, bytes, sizeof bytes);
      if (n > 0) {
        pending.append(bytes, static_cast<std::size_t>(n));
        postKeys(false);
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        continue;
      } else {
        // The terminal is gone (hang-up or closed); the loop ends, signals are still heard.
        const std::string why = n == 0 ? "end of input" : errnoText(errno);
        inbox_->post(RuntimeErrorMsg{Error("reading the terminal: " + why)});
        inputOpen = false;
      }
    }
  }
}

}  // namespace dorvik::tui
