#include "platform/cpus.hpp"

#include <cerrno>
#include <thread>

namespace dorvik {

#if defined(__linux__)
namespace {

// A cpu_set_t holds 1024 CPUs; the kernel's mask may be far larger on big machines.
constexpr int kFirstSetSize = 1024;
constexpr int kLargestSetSize = 1 << 22;

int liveAffinity(std::size_t bytes, cpu_set_t* set) { return ::sched_getaffinity(0, bytes, set) == 0 ? 0 : errno; }

}  // namespace

std::optional<std::int64_t> affinityCount(AffinityReader read) {
  for (int cpus = kFirstSetSize; cpus <= kLargestSetSize; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return std::nullopt;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int err = read(bytes, set);
    const int count = err == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (err == 0) return count > 0 ? std::optional<std::int64_t>(count) : std::nullopt;
    if (err != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}
#endif

std::int64_t availableCPUs() {
#if defined(__linux__)
  if (std::optional<std::int64_t> count = affinityCount(&liveAffinity)) return *count;
#endif
  return static_cast<std::int64_t>(std::thread::hardware_concurrency());
}

}  // namespace dorvik
