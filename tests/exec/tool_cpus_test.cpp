// A tool runs on the CPUs the program may use at the moment the tool starts: narrowed after
// start-up (taskset -a -p, a cpuset change), the tools follow.
#include <gtest/gtest.h>

#include <string>

#include "exec_test_util.hpp"
#include "platform/exec/runner.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace dorvik::exec {
namespace {

#if defined(__linux__)
class ToolCpus : public ::testing::TestWithParam<SpawnMethod> {};

TEST_P(ToolCpus, AToolRunsOnTheCpusOfTheMomentItStarts) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "this process may use one CPU only";
  int last = CPU_SETSIZE - 1;
  while (!CPU_ISSET(last, &before)) --last;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(last, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  CmdOutput r =
      systemRunner(GetParam())
          .runCmd(Context::withTimeout(std::chrono::seconds(10)), "grep", {"Cpus_allowed_list", "/proc/self/status"});
  ::sched_setaffinity(0, sizeof before, &before);
  ASSERT_FALSE(r.err) << r.err->text();
  EXPECT_EQ(r.out, "Cpus_allowed_list:\t" + std::to_string(last) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Methods, ToolCpus, dorvik::testing::kSpawnMethodValues, dorvik::testing::spawnMethodParamName);
#endif

}  // namespace
}  // namespace dorvik::exec
