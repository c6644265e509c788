#pragma once
// Host figures of the macOS backend, and the text helper every reader of fixed-size kernel
// fields uses. Portable, so that it is tested on every platform.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dorvik::sysinfo::darwin {

// The text in a fixed-size field: up to the first NUL, never past `capacity` bytes.
std::string boundedText(const char* field, std::size_t capacity);

// Whole seconds from boot to now; 0 when the boot time lies in the future (the clock was set back).
std::uint64_t secondsSinceBoot(std::int64_t bootSeconds, std::int64_t nowSeconds);

}  // namespace dorvik::sysinfo::darwin
