/*
 * Converts one task's raw figures into a process reading in nanoseconds, with saturating sums and
 * products.
 */
#include "platform/sysinfo/darwin_portable/process.hpp"

#include "platform/sysinfo/saturating.hpp"

namespace dorvik::sysinfo::darwin {

std::uint64_t wallNanos(std::uint64_t seconds, std::uint64_t nanos) {
  return saturatingAdd(saturatingMul(seconds, 1000000000u), nanos);
}

ProcessReading readingFromTask(const TaskFigures& task, Timebase timebase) {
  ProcessReading r;
  r.counters.pid = task.pid;
  // 5 seconds and 250 microseconds become 5000250000.
  r.counters.startTime = wallNanos(task.startSeconds, saturatingMul(task.startMicros, 1000u));
  // User and system time share the kernel's unit, so they are added before the one scaling; at
  // 125/3, 24 units are 1000 ns.
  r.counters.cpuTime = scaleTime(saturatingAdd(task.userTime, task.systemTime), timebase.numer, timebase.denom);
  r.residentBytes = task.residentBytes;
  r.name = task.name;
  return r;
}

}  // namespace dorvik::sysinfo::darwin
