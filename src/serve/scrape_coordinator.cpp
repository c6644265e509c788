#include "serve/scrape_coordinator.hpp"

#include <exception>
#include <system_error>
#include <utility>

namespace dorvik::serve {

ScrapeCoordinator::ScrapeCoordinator(Cycle cycle, std::chrono::milliseconds fresh, Now now)
    : cycle_(std::move(cycle)), fresh_(fresh), now_(std::move(now)) {}

ScrapeCoordinator::~ScrapeCoordinator() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const std::string> ScrapeCoordinator::scrape(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  if (stopping_) return nullptr;
  if (latest_ && now_() - latestEnded_ < fresh_) return latest_;
  // The thread starts with the first scrape, so that a program that never serves one, or a
  // test that builds a coordinator, starts none.
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return nullptr;
    }
  }
  if (!running_ && !wanted_) {
    wanted_ = true;
    ++started_;
    wake_.notify_one();
  }
  const std::uint64_t mine = started_;
  ++waiting_;
  const bool ended = done_.wait_for(lock, timeout, [&] { return ended_ >= mine; });
  --waiting_;
  return ended ? latest_ : nullptr;
}

std::uint64_t ScrapeCoordinator::cyclesDone() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_;
}

std::size_t ScrapeCoordinator::waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_;
}

void ScrapeCoordinator::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return wanted_ || stopping_; });
    if (!wanted_) return;  // stopping, with no cycle asked for
    wanted_ = false;
    running_ = true;
    lock.unlock();
    std::shared_ptr<const std::string> body;
    try {
      body = std::make_shared<const std::string>(cycle_());
    } catch (const std::exception&) {
      // Out of memory while encoding: this scrape fails, the next one tries again.
    }
    lock.lock();
    running_ = false;
    latest_ = std::move(body);
    latestEnded_ = now_();
    ++ended_;
    done_.notify_all();
    if (stopping_) return;
  }
}

}  // namespace dorvik::serve
