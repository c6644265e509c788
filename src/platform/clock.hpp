#pragma once
// The wall clock and the local calendar date, behind an interface so that caches with a
// time-to-live and the seasonal mascot can be tested without sleeping.
#include <chrono>

namespace dorvik {

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::system_clock::duration;

// The zero time: "never".
inline constexpr TimePoint kZeroTime{};

struct LocalDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual LocalDate today() = 0;
};

// The machine's own clock.
Clock& systemClock();

// A monotonic instant, for measuring how long something took; it says nothing of the date.
using MonotonicTime = std::chrono::steady_clock::time_point;
inline MonotonicTime monotonicNow() { return std::chrono::steady_clock::now(); }

// Seconds between two instants as a real: whole seconds plus the fraction.
inline double secondsBetween(TimePoint from, TimePoint to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace dorvik
