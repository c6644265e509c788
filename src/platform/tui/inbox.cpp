/*
 * Passes messages between threads through one locked queue; takers empty it whole, in posting
 * order.
 */
#include "platform/tui/inbox.hpp"

#include <utility>

namespace dorvik::tui {

void Inbox::post(Msg msg) {
  if (msg.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(msg));
  }
  // Notified after the lock is released, so the woken thread need not block on it.
  ready_.notify_one();
}

std::vector<Msg> Inbox::waitUntil(std::optional<SteadyTime> deadline) {
  std::unique_lock<std::mutex> lock(mu_);
  const auto hasMail = [this] { return !queue_.empty(); };
  if (deadline) {
    // The predicate keeps a spurious wake-up from returning early with nothing.
    ready_.wait_until(lock, *deadline, hasMail);
  } else {
    ready_.wait(lock, hasMail);
  }
  std::vector<Msg> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

std::vector<Msg> Inbox::takeAll() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Msg> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

}  // namespace dorvik::tui
