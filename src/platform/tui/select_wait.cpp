// Waiting with select(): what macOS supports for terminals. An fd_set holds descriptors
// below FD_SETSIZE only; a larger one would be written past its end, so it is refused.
#include <fcntl.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/errno_text.hpp"
#include "platform/tui/input_wait.hpp"
#include "platform/tui/terminal.hpp"

namespace dorvik::tui {
namespace {

// The upper bound is exclusive: where FD_SETSIZE is 1024, descriptor 1023 fits and 1024 does not.
bool fitsFdSet(int fd) { return fd >= 0 && fd < FD_SETSIZE; }

std::string beyondLimit(int fd) {
  return "descriptor " + std::to_string(fd) + " is beyond select()'s limit of " + std::to_string(FD_SETSIZE);
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

class SelectWait final : public InputWait {
 public:
  WaitOutcome wait(int wakeFd, int inputFd, int timeoutMs) override {
    WaitOutcome out;
    // An unfit wake descriptor fails the whole wait, while an unfit input is reported apart, as
    // inputUnusable; neither case waits at all.
    if (!fitsFdSet(wakeFd)) {
      out.failed = Error(beyondLimit(wakeFd));
      return out;
    }
    const bool watchInput = inputFd >= 0;
    if (watchInput && !fitsFdSet(inputFd)) {
      out.inputUnusable = Error(beyondLimit(inputFd));
      return out;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(wakeFd, &readable);
    if (watchInput) FD_SET(inputFd, &readable);
    timeval limit{};
    timeval* limitPtr = nullptr;
    // 2500 ms becomes 2 s and 500000 µs. A negative timeout leaves the pointer null, and select()
    // then waits without limit.
    if (timeoutMs >= 0) {
      limit.tv_sec = timeoutMs / 1000;
      limit.tv_usec = static_cast<decltype(limit.tv_usec)>((timeoutMs % 1000) * 1000);
      limitPtr = &limit;
    }
    // The first argument is the highest descriptor plus one; an unwatched input is negative and so
    // never wins the max.
    const int ready = ::select(std::max(wakeFd, inputFd) + 1, &readable, nullptr, nullptr, limitPtr);
    if (ready < 0) {
      // Copied because isOpen calls fcntl(), which may change errno.
      const int err = errno;
      // An interrupted wait returns an outcome with nothing set, not an error.
      if (err == EINTR) return out;
      // select() does not say which descriptor was bad.
      if (err == EBADF && watchInput && !isOpen(inputFd)) {
        out.inputUnusable = Error(errnoText(err));
      } else {
        out.failed = Error(errnoText(err));
      }
      return out;
    }
    if (ready == 0) {
      out.timedOut = true;
      return out;
    }
    // Both can be set by one call, so input is not lost when a wake-up arrives together with it.
    out.wake = FD_ISSET(wakeFd, &readable);
    out.input = watchInput && FD_ISSET(inputFd, &readable);
    return out;
  }
};

}  // namespace

std::unique_ptr<InputWait> makeSelectWait() { return std::make_unique<SelectWait>(); }

}  // namespace dorvik::tui
