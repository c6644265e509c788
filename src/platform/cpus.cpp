#include "platform/cpus.hpp"

#include <cerrno>
#include <thread>
#include <vector>

namespace dorvik {

#if defined(__linux__)
namespace {

// A cpu_set_t holds 1024 CPUs; the kernel's mask may be far larger on big machines.
constexpr std::size_t kFirstSetSize = 1024;
constexpr std::size_t kLargestSetSize = std::size_t{1} << 22;

int liveAffinity(std::size_t bytes, cpu_set_t* set) { return ::sched_getaffinity(0, bytes, set) == 0 ? 0 : errno; }

}  // namespace

std::optional<std::int64_t> affinityCount(AffinityReader read) {
  for (std::size_t cpus = kFirstSetSize; cpus <= kLargestSetSize; cpus *= 2) {
    std::vector<unsigned long> mask(CPU_ALLOC_SIZE(cpus) / sizeof(unsigned long), 0);
    const std::size_t bytes = mask.size() * sizeof(unsigned long);
    auto* set = reinterpret_cast<cpu_set_t*>(mask.data());
    const int err = read(bytes, set);
    if (err == EINVAL) continue;
    if (err != 0) return std::nullopt;
    const int count = CPU_COUNT_S(bytes, set);
    return count > 0 ? std::optional<std::int64_t>(count) : std::nullopt;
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
