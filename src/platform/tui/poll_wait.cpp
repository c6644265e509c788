// Waiting with poll(): no limit on descriptor numbers, but macOS refuses terminals (POLLNVAL).
#include <poll.h>

#include <cerrno>
#include <string>

#include "platform/errno_text.hpp"
#include "platform/tui/input_wait.hpp"
#include "platform/tui/terminal.hpp"

namespace dorvik::tui {
namespace {

class PollWait final : public InputWait {
 public:
  WaitOutcome wait(int wakeFd, int inputFd, int timeoutMs) override {
    WaitOutcome out;
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inputFd, POLLIN, 0}};
    const nfds_t count = inputFd >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, timeoutMs);
    if (ready < 0) {
      if (errno != EINTR) out.failed = Error(errnoText(errno));
      return out;
    }
    if (ready == 0) {
      out.timedOut = true;
      return out;
    }
    // A hang-up or error on the wake pipe without bytes would be reported again at once,
    // and again: it ends the waiting rather than turn it into a spin.
    if (fds[0].revents & POLLIN) {
      out.wake = true;
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      out.failed = Error("the wake pipe cannot be polled");
      return out;
    }
    if (count == 2) {
      if (fds[1].revents & POLLNVAL) {
        out.inputUnusable = Error("descriptor " + std::to_string(inputFd) + " cannot be polled");
      } else if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        out.input = true;
      }
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<InputWait> makePollWait() { return std::make_unique<PollWait>(); }

}  // namespace dorvik::tui
