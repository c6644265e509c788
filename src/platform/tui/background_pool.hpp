#pragma once
// The threads that run the runtime's background commands. A thread is kept once its job is
// done and takes the next one: starting a thread per command, and the kernel's work when
// one ends, cost more than the short jobs themselves. The pool grows only when more jobs run
// at once than threads are idle, and no thread ever ends, so nobody waits for a running job.
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/error.hpp"

namespace dorvik::tui {

// Starts a thread that runs `body` and is never joined; an error when none could be started.
using ThreadStarter = std::function<MaybeError(std::function<void()> body)>;
MaybeError startDetachedThread(std::function<void()> body);

class BackgroundPool {
 public:
  explicit BackgroundPool(ThreadStarter start = startDetachedThread);

  // The pool of the process, never torn down. A forked child starts with an empty one.
  static BackgroundPool& shared();

  // Hands the job to an idle thread, starting one when none is idle. An error when no thread
  // could be started; the job has not run then.
  MaybeError run(std::function<void()> job);

  std::size_t threads() const;  // started so far
  std::size_t idle() const;     // free for the next job

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);

  ThreadStarter start_;
  // Shared with the threads, which outlive the pool object when it is not the process's.
  std::shared_ptr<State> state_;
};

}  // namespace dorvik::tui
