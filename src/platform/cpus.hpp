#pragma once
// The number of logical CPUs this process may run on, and keeping its own threads on one.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/error.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace dorvik {

// Linux: the CPUs of the process's affinity set (taskset, cgroup cpusets), however many the
// machine has; the set it was started with once its threads keep to one CPU. Elsewhere, and when the set cannot be read: the machine's logical CPU count.
// 0 when even that is unknown.
std::int64_t availableCPUs();

// Moves the calling thread to one of the CPUs it may use (the one it runs on), so the threads
// it starts from now on stay there too. The collection cycle wakes a dozen threads every second
// that each work for microseconds; spread over idle CPUs every wake costs an interrupt to
// another CPU and its way out of idle, which on a virtual machine cost this process more than
// the work itself. Only for a program whose children take `startingCpuMask` back before they
// exec, so the tools run where they would have run anyway. Linux only; elsewhere an error.
MaybeError keepThreadsOnOneCpu();

// The affinity set the program had before keepThreadsOnOneCpu, in the kernel's layout; empty
// (null bits) while its threads are not kept on one CPU. Set once, before the threads exist.
struct CpuMask {
  const unsigned long* bits = nullptr;
  std::size_t bytes = 0;
};
CpuMask startingCpuMask();

#if defined(__linux__)
// The kernel's answer to sched_getaffinity for a set of `bytes` bytes: 0, or the errno.
using AffinityReader = int (*)(std::size_t bytes, cpu_set_t* set);
// The CPUs in the affinity set, the set grown until it holds the kernel's whole mask (the
// kernel refuses a set smaller than its own CPU mask, with EINVAL). Nothing when the kernel
// refuses every size or fails otherwise.
std::optional<std::int64_t> affinityCount(AffinityReader read);
#endif

}  // namespace dorvik
