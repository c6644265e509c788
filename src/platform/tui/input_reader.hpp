#pragma once
// The thread that turns terminal input and signal wake-ups into messages for the loop.
#include <atomic>
#include <memory>
#include <thread>

#include "platform/error.hpp"
#include "platform/tui/inbox.hpp"
#include "platform/tui/input_wait.hpp"

namespace dorvik::tui {

// A non-blocking, close-on-exec pipe. Signal handlers write one byte per signal to it;
// a 0 byte asks the reader to stop.
class WakePipe {
 public:
  WakePipe() = default;
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  ~WakePipe();

  MaybeError open();
  int readFd() const { return fds_[0]; }
  int writeFd() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

inline constexpr unsigned char kStopByte = 0;

class InputReader {
 public:
  // Reads keys from `inputFd`, asks `sizeFd` (then `inputFd`) for the window size after a
  // SIGWINCH, and posts everything to `inbox`; waits for both with `wait`. An input that
  // fails or cannot be waited on ends the run with an error, and is watched no more: the
  // wake pipe still brings resizes, signals and the stop request.
  InputReader(int inputFd, int sizeFd, const WakePipe& wake, std::shared_ptr<Inbox> inbox,
              std::unique_ptr<InputWait> wait);
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  ~InputReader();

  MaybeError start();
  // Wakes the thread and waits for it to end.
  void stop();

 private:
  void run();
  void postSize();
  void drainWake();

  int inputFd_;
  int sizeFd_;
  const WakePipe& wake_;
  std::shared_ptr<Inbox> inbox_;
  std::unique_ptr<InputWait> wait_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace dorvik::tui
