#pragma once
// The threads that run the runtime's background commands. A thread is kept once its job is
// done and takes the next one: starting a thread per command, and the kernel's work when
// one ends, cost more than the short jobs themselves. The pool grows only when more jobs run
// at once than threads are idle.
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/error.hpp"

namespace dorvik::tui {

// Starts a thread that runs `body`; an error when none could be started.
using ThreadStarter = std::function<Result<std::thread>(std::function<void()> body)>;
Result<std::thread> startThread(std::function<void()> body);

class BackgroundPool {
 public:
  // A pool of its own: destroying it ends its threads once the jobs handed to them are done,
  // and waits for that.
  explicit BackgroundPool(ThreadStarter start = startThread);
  ~BackgroundPool();
  BackgroundPool(const BackgroundPool&) = delete;
  BackgroundPool& operator=(const BackgroundPool&) = delete;

  // The pool of the process: its threads are detached and it is never torn down, so nobody
  // ever waits for a running job. A forked child starts with an empty one.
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
  bool detach_ = false;
  // Shared with the threads, which outlive the process's pool object at exit.
  std::shared_ptr<State> state_;
  std::vector<std::thread> joinable_;  // the threads of a pool of its own
};

}  // namespace dorvik::tui
