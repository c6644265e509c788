#include "serve/scrape_coordinator.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace dorvik::serve {

ScrapeCoordinator::ScrapeCoordinator(Cycle cycle, std::chrono::milliseconds fresh, Now now)
    : cycle_(std::move(cycle)),
      fresh_(fresh),
      now_(std::move(now)) {}

ScrapeCoordinator::~ScrapeCoordinator() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const std::string> ScrapeCoordinator::scrape(std::chrono::milliseconds timeout,
                                                             const std::string& scraper) {
  // Enough for the servers that scrape one target together.
  constexpr std::size_t kScrapersKept = 16;
  std::unique_lock<std::mutex> lock(mu_);
  if (stopping_) return nullptr;
  const auto hadIt = [&] {
    return std::find(latestWentTo_.begin(), latestWentTo_.end(), scraper) != latestWentTo_.end();
  };
  const auto tell = [&] {
    if (!hadIt() && latestWentTo_.size() < kScrapersKept) latestWentTo_.push_back(scraper);
  };
  if (latest_ && now_() - latestEnded_ < fresh_ && !hadIt()) {
    tell();
    return latest_;
  }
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
  if (!ended) return nullptr;
  tell();
  return latest_;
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
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): no body is the failed scrape
      // Out of memory while encoding: this scrape fails, the next one tries again.
    }
    lock.lock();
    running_ = false;
    latest_ = std::move(body);
    latestEnded_ = now_();
    latestWentTo_.clear();
    ++ended_;
    done_.notify_all();
    if (stopping_) return;
  }
}

}  // namespace dorvik::serve
