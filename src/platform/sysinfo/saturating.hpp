#pragma once
// Unsigned sums, differences and products of kernel counters that stop at the ends of the
// range instead of wrapping: a wrapped total would read as a tiny or a huge figure.
#include <cstdint>

namespace dorvik::sysinfo {

inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

inline std::uint64_t saturatingSub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

inline std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
  return (b != 0 && a > UINT64_MAX / b) ? UINT64_MAX : a * b;
}

}  // namespace dorvik::sysinfo
