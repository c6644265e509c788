#pragma once

#include <cstdint>

namespace dorvik::testing {

// Byte sizes for the tests' canned figures.
inline constexpr std::uint64_t KiB = 1024;
inline constexpr std::uint64_t MiB = KiB * 1024;
inline constexpr std::uint64_t GiB = MiB * 1024;

}  // namespace dorvik::testing
