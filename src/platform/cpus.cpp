#include "platform/cpus.hpp"

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace dorvik {

#if defined(__linux__)
namespace {

// A cpu_set_t holds 1024 CPUs; the kernel's mask may be far larger on big machines.
constexpr std::size_t kFirstSetSize = 1024;
constexpr std::size_t kLargestSetSize = std::size_t{1} << 22;

int liveAffinity(std::size_t bytes, cpu_set_t* set) { return ::sched_getaffinity(0, bytes, set) == 0 ? 0 : errno; }

// The affinity set in the kernel's layout, grown until it holds the kernel's whole mask.
std::optional<std::vector<unsigned long>> affinityMask(AffinityReader read) {
  for (std::size_t cpus = kFirstSetSize; cpus <= kLargestSetSize; cpus *= 2) {
    std::vector<unsigned long> mask(CPU_ALLOC_SIZE(cpus) / sizeof(unsigned long), 0);
    const int err = read(mask.size() * sizeof(unsigned long), reinterpret_cast<cpu_set_t*>(mask.data()));
    if (err == 0) return mask;
    if (err != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

// Written once, before the threads that read it exist.
std::vector<unsigned long>& savedMask() {
  static auto* mask = new std::vector<unsigned long>();  // lives to the end
  return *mask;
}

std::string errnoText(int err) { return std::generic_category().message(err); }

}  // namespace

MaybeError keepThreadsOnOneCpu() {
  std::vector<unsigned long>& saved = savedMask();
  if (!saved.empty()) return std::nullopt;
  const std::optional<std::vector<unsigned long>> read = affinityMask(&liveAffinity);
  if (!read) return Error("sched_getaffinity: the affinity set could not be read");
  const std::vector<unsigned long>& mask = *read;
  const std::size_t bytes = mask.size() * sizeof(unsigned long);
  const auto* set = reinterpret_cast<const cpu_set_t*>(mask.data());
  if (CPU_COUNT_S(bytes, set) <= 1) return std::nullopt;  // on one CPU already
  int cpu = ::sched_getcpu();
  if (cpu < 0 || !CPU_ISSET_S(static_cast<std::size_t>(cpu), bytes, set)) {
    cpu = 0;
    while (!CPU_ISSET_S(static_cast<std::size_t>(cpu), bytes, set)) ++cpu;
  }
  std::vector<unsigned long> one(mask.size(), 0);
  CPU_SET_S(static_cast<std::size_t>(cpu), bytes, reinterpret_cast<cpu_set_t*>(one.data()));
  saved = mask;  // first, so a child started at any later moment takes it back
  if (::sched_setaffinity(0, bytes, reinterpret_cast<const cpu_set_t*>(one.data())) != 0) {
    const int err = errno;
    saved.clear();
    return Error("sched_setaffinity: " + errnoText(err));
  }
  return std::nullopt;
}

CpuMask startingCpuMask() {
  const std::vector<unsigned long>& saved = savedMask();
  if (saved.empty()) return {};
  return {saved.data(), saved.size() * sizeof(unsigned long)};
}

std::optional<std::int64_t> affinityCount(AffinityReader read) {
  const std::optional<std::vector<unsigned long>> mask = affinityMask(read);
  if (!mask) return std::nullopt;
  const int count = CPU_COUNT_S(mask->size() * sizeof(unsigned long), reinterpret_cast<const cpu_set_t*>(mask->data()));
  return count > 0 ? std::optional<std::int64_t>(count) : std::nullopt;
}
#endif

std::int64_t availableCPUs() {
#if defined(__linux__)
  if (const CpuMask start = startingCpuMask(); start.bits != nullptr) {
    return CPU_COUNT_S(start.bytes, reinterpret_cast<const cpu_set_t*>(start.bits));
  }
  if (std::optional<std::int64_t> count = affinityCount(&liveAffinity)) return *count;
#endif
  return static_cast<std::int64_t>(std::thread::hardware_concurrency());
}

#if !defined(__linux__)
MaybeError keepThreadsOnOneCpu() { return Error("keeping threads on one CPU: not on this system"); }

CpuMask startingCpuMask() { return {}; }
#endif

}  // namespace dorvik
