#include "platform/tui/background_pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace dorvik::tui {

struct BackgroundPool::State {
  std::mutex mu;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  // Threads free for a new job: those waiting, less the jobs queued and not yet taken.
  std::size_t idle = 0;
  std::size_t threads = 0;
  bool stopping = false;
};

Result<std::thread> startThread(std::function<void()> body) {
  try {
    return success(std::thread(std::move(body)));
  } catch (const std::system_error& e) {
    return failure<std::thread>(Error(std::string("cannot start a background thread: ") + e.what()));
  }
}

BackgroundPool::BackgroundPool(ThreadStarter start) : start_(std::move(start)), state_(std::make_shared<State>()) {}

BackgroundPool::~BackgroundPool() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopping = true;
    state_->ready.notify_all();
  }
  for (std::thread& t : joinable_) t.join();
}

BackgroundPool& BackgroundPool::shared() {
  static BackgroundPool* pool = [] {
    auto* p = new BackgroundPool();
    p->detach_ = true;
    // The child of a fork has none of the threads. The mutex is held across the fork so the
    // child's copy is in a known state.
    pthread_atfork([] { shared().state_->mu.lock(); }, [] { shared().state_->mu.unlock(); },
                   [] {
                     State& s = *shared().state_;
                     s.jobs.clear();
                     s.idle = 0;
                     s.threads = 0;
                     s.mu.unlock();
                   });
    return p;
  }();
  return *pool;
}

MaybeError BackgroundPool::run(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(state_->mu);
  if (state_->idle == 0) {
    Result<std::thread> started = start_([state = state_] { work(state); });
    if (!started.ok()) return started.err;
    if (detach_) {
      started.value.detach();
    } else {
      joinable_.push_back(std::move(started.value));
    }
    ++state_->threads;
    ++state_->idle;
  }
  --state_->idle;
  state_->jobs.push_back(std::move(job));
  lock.unlock();
  state_->ready.notify_one();
  return std::nullopt;
}

void BackgroundPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock<std::mutex> lock(state->mu);
  for (;;) {
    state->ready.wait(lock, [&state] { return !state->jobs.empty() || state->stopping; });
    if (state->jobs.empty()) return;  // stopping, and nothing is left to do
    std::function<void()> job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the thread counts as idle
    lock.lock();
    ++state->idle;
  }
}

std::size_t BackgroundPool::threads() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->threads;
}

std::size_t BackgroundPool::idle() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->idle;
}

}  // namespace dorvik::tui
