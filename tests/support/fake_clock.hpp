#pragma once
// A clock that moves only when the test says so.
#include <mutex>

#include "platform/clock.hpp"

namespace dorvik::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 50)) : now_(start) {}
  TimePoint now() override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  LocalDate today() override {
    std::lock_guard<std::mutex> lock(mu_);
    return date_;
  }
  void advance(Duration d) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ += d;
  }
  void set(TimePoint t) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = t;
  }
  void setDate(LocalDate d) {
    std::lock_guard<std::mutex> lock(mu_);
    date_ = d;
  }

 private:
  std::mutex mu_;
  TimePoint now_;
  LocalDate date_{2026, 6, 1};
};

}  // namespace dorvik::testing
