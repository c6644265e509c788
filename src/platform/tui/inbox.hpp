#pragma once
// The event loop's queue. Any thread posts; only the event-loop thread takes.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/tui/msg.hpp"

namespace dorvik::tui {

using SteadyTime = std::chrono::steady_clock::time_point;

class Inbox {
 public:
  void post(Msg msg);
  // Everything queued, waiting until something is or `deadline` has passed (no deadline:
  // wait as long as it takes). May return empty at the deadline.
  std::vector<Msg> waitUntil(std::optional<SteadyTime> deadline);
  // Everything queued, without waiting.
  std::vector<Msg> takeAll();

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Msg> queue_;
};

}  // namespace dorvik::tui
