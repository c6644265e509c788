#pragma once
// Per-process figures of the macOS backend as the kernel's task records give them, turned into
// the readings the busiest-process arithmetic takes. Portable, so that it is tested on every
// platform.
#include <cstdint>
#include <string>

#include "platform/sysinfo/process_usage.hpp"

namespace dorvik::sysinfo::darwin {

// One task record's raw figures.
struct TaskFigures {
  std::int64_t pid = 0;
  std::uint64_t startSeconds = 0;  // wall-clock start, seconds and microseconds
  std::uint64_t startMicros = 0;
  std::uint64_t userTime = 0;      // in kernel time units (mach absolute time)
  std::uint64_t systemTime = 0;
  std::uint64_t residentBytes = 0;
  std::string name;
};

// The kernel's time units per nanosecond as a fraction (the timebase): 125/3 on Apple Silicon,
// whose clock runs at 24 MHz, 1/1 on Intel Macs.
struct Timebase {
  std::uint32_t numer = 1;
  std::uint32_t denom = 1;
};

// Times in nanoseconds: the start on the wall clock, the CPU time scaled by the timebase.
ProcessReading readingFromTask(const TaskFigures& task, Timebase timebase);

// A wall-clock instant of seconds and a sub-second part in nanoseconds, as nanoseconds.
std::uint64_t wallNanos(std::uint64_t seconds, std::uint64_t nanos);

}  // namespace dorvik::sysinfo::darwin
