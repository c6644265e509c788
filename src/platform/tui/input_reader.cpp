#include "platform/tui/input_reader.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/errno_text.hpp"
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
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      return Error("cannot set up a pipe: " + errnoText(errno));
    }
  }
  return std::nullopt;
}

InputReader::InputReader(int inputFd, int sizeFd, const WakePipe& wake, std::shared_ptr<Inbox> inbox,
                         std::unique_ptr<InputWait> wait)
    : inputFd_(inputFd),
      sizeFd_(sizeFd),
      wake_(wake),
      inbox_(std::move(inbox)),
      wait_(std::move(wait)) {}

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

void InputReader::drainWake() {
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

void InputReader::run() {
  std::string pending;
  const auto postKeys = [this, &pending](bool flush) {
    DecodedKeys decoded = decodeKeys(pending, flush);
    for (std::string& key : decoded.keys) inbox_->post(KeyMsg{std::move(key)});
    pending.erase(0, decoded.consumed);
  };

  bool inputOpen = true;
  while (!stopping_) {
    // An unfinished sequence gets a short wait for its rest; then it stands as it is.
    const int timeout = pending.empty() ? -1 : kEscapeTimeoutMs;
    WaitOutcome ready = wait_->wait(wake_.readFd(), inputOpen ? inputFd_ : -1, timeout);
    if (ready.failed) {
      inbox_->post(RuntimeErrorMsg{Error("waiting for terminal input: " + ready.failed->text())});
      return;
    }
    if (ready.inputUnusable) {
      // Never read it after this: on a terminal that poll() refuses, read() would block
      // until a key is pressed, and resizes and the stop request with it.
      inbox_->post(RuntimeErrorMsg{Error("waiting for terminal input: " + ready.inputUnusable->text())});
      inputOpen = false;
    }
    if (ready.timedOut) {
      postKeys(true);
      continue;
    }
    if (ready.wake) drainWake();
    if (stopping_) return;
    if (inputOpen && ready.input) {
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
