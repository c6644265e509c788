#pragma once
// The number of logical CPUs this process may run on.
#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(__linux__)
#include <sched.h>
#endif

namespace dorvik {

// Linux: the CPUs of the process's affinity set (taskset, cgroup cpusets), however many the
// machine has. Elsewhere, and when the set cannot be read: the machine's logical CPU count.
// 0 when even that is unknown.
std::int64_t availableCPUs();

#if defined(__linux__)
// The kernel's answer to sched_getaffinity for a set of `bytes` bytes: 0, or the errno.
using AffinityReader = int (*)(std::size_t bytes, cpu_set_t* set);
// The CPUs in the affinity set, the set grown until it holds the kernel's whole mask (the
// kernel refuses a set smaller than its own CPU mask, with EINVAL). Nothing when the kernel
// refuses every size or fails otherwise.
std::optional<std::int64_t> affinityCount(AffinityReader read);
#endif

}  // namespace dorvik
