#pragma once
// Time points compared as nanoseconds since their clock's epoch. GoogleTest prints a
// time_point it compares through the standard library's chrono formatting, which Apple's
// libc++ builds on a to_chars it dates later than the oldest macOS we support; an integer
// prints everywhere, and a failure still shows how far apart the two are.
#include <chrono>

namespace dorvik::testing {

template <class Clock, class Duration>
constexpr auto ticks(std::chrono::time_point<Clock, Duration> t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace dorvik::testing
