#include "platform/cpus.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace dorvik {
namespace {

TEST(AvailableCPUs, LiveMachineHasOne) { EXPECT_GE(availableCPUs(), 1); }

#if defined(__linux__)
// A kernel whose CPU mask is 2000 CPUs wide and lets this process run on every third one.
constexpr int kKernelCPUs = 2000;
int wideKernel(std::size_t bytes, cpu_set_t* set) {
  if (bytes * 8 < kKernelCPUs) return EINVAL;
  for (int cpu = 0; cpu < kKernelCPUs; cpu += 3) CPU_SET_S(static_cast<std::size_t>(cpu), bytes, set);
  return 0;
}
int refusingKernel(std::size_t, cpu_set_t*) { return EPERM; }
int neverLargeEnough(std::size_t, cpu_set_t*) { return EINVAL; }
int emptySet(std::size_t, cpu_set_t*) { return 0; }

TEST(AffinityCount, GrowsTheSetBeyond1024CPUs) { EXPECT_EQ(affinityCount(&wideKernel), 667); }

TEST(AffinityCount, RefusalsGiveNothing) {
  EXPECT_EQ(affinityCount(&refusingKernel), std::nullopt);
  EXPECT_EQ(affinityCount(&neverLargeEnough), std::nullopt);
  EXPECT_EQ(affinityCount(&emptySet), std::nullopt);
}
#endif

}  // namespace
}  // namespace dorvik
