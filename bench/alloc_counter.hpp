#pragma once
// Counts the heap allocations made through operator new in this program, so a benchmark can
// report how many one call makes.
#include <cstddef>

namespace dorvik::bench {

std::size_t allocationCount();

}  // namespace dorvik::bench
