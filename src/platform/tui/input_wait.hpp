#pragma once
// Waiting for terminal input and the wake pipe at once. Two ways to wait, behind one
// interface: poll(), and select() for macOS, whose poll() answers POLLNVAL for terminals.
#include <memory>

#include "platform/error.hpp"

namespace dorvik::tui {

// What one wait found. Nothing set at all: a signal interrupted it; wait again.
struct WaitOutcome {
  bool wake = false;      // the wake pipe has bytes
  bool input = false;     // reading the input will not block: bytes, end of input or an error
  bool timedOut = false;
  // The input cannot be waited on (closed, refused by this way of waiting, or beyond its
  // limits). It is not readable either: the caller stops watching it and waits without it.
  MaybeError inputUnusable;
  // The wake pipe cannot be waited on: no later wait will do better.
  MaybeError failed;
};

class InputWait {
 public:
  virtual ~InputWait() = default;
  // Waits until `wakeFd` or `inputFd` is readable or `timeoutMs` milliseconds have passed
  // (-1: no limit). With `inputFd` < 0 only the wake pipe is watched.
  virtual WaitOutcome wait(int wakeFd, int inputFd, int timeoutMs) = 0;
};

enum class InputWaitMethod { poll, select };

#if defined(__APPLE__)
inline constexpr InputWaitMethod kDefaultInputWait = InputWaitMethod::select;
#else
inline constexpr InputWaitMethod kDefaultInputWait = InputWaitMethod::poll;
#endif

std::unique_ptr<InputWait> makeInputWait(InputWaitMethod method);
std::unique_ptr<InputWait> makePollWait();
std::unique_ptr<InputWait> makeSelectWait();

}  // namespace dorvik::tui
