// The program's threads kept on one CPU, and the tools it starts given the original set back.
#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/cpus.hpp"
#include "platform/exec/runner.hpp"
#include "platform/exec/spawn.hpp"

namespace dorvik {
namespace {

#if defined(DORVIK_CLONE_SPAWN)
// Returns the whole line, label included and newline stripped, so that it can be compared with
// what grep prints; empty if there is no such line.
std::string cpusAllowedLine() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Cpus_allowed_list:", 0) == 0) return line;
  }
  return {};
}

// The 0 stands for the calling thread, not the whole process, so the answer depends on where this
// is called. It gives -1 on failure, which the test's check for fewer than 2 turns into a skip.
int cpusOfThisThread() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}
#endif

TEST(OneCpu, ThreadsKeepToOneCpuAndToolsRunOnTheOriginalSet) {
#if !defined(__linux__)
  EXPECT_TRUE(keepThreadsOnOneCpu().has_value()) << "nothing is kept where threads have no affinity";
  EXPECT_EQ(startingCpuMask().bits, nullptr);
#elif !defined(DORVIK_CLONE_SPAWN)
  GTEST_SKIP() << "the tools could not take the starting set back here";
#else
  // Taken before anything is pinned, as this is the set the tool must get back at the end.
  const std::string before = cpusAllowedLine();
  ASSERT_FALSE(before.empty());
  const int cpusBefore = cpusOfThisThread();
  if (cpusBefore < 2) GTEST_SKIP() << "this process may use one CPU only";
  ASSERT_EQ(startingCpuMask().bits, nullptr);

  MaybeError err = keepThreadsOnOneCpu();
  ASSERT_FALSE(err) << err->text();
  EXPECT_EQ(cpusOfThisThread(), 1);
  EXPECT_NE(startingCpuMask().bits, nullptr);
  int inThread = 0;
  // On Linux a new thread inherits the affinity of the one that creates it. Joining before
  // `inThread` is read keeps the two threads from racing on it.
  std::thread([&inThread] { inThread = cpusOfThisThread(); }).join();
  EXPECT_EQ(inThread, 1) << "a thread started afterwards keeps to that CPU";
  EXPECT_FALSE(keepThreadsOnOneCpu()) << "a second call keeps the first one's set";

  // The calling thread's own mask now holds one CPU, so a count taken from it would give 1 here.
  EXPECT_EQ(availableCPUs(), cpusBefore) << "the CPUs available to the program are those it started with";

  // The way of starting a tool that hands the set back.
  exec::CmdOutput r = exec::systemRunner(exec::SpawnMethod::clone)
                          .runCmd(exec::Context::none(), "grep", {"Cpus_allowed_list", "/proc/self/status"});
  ASSERT_FALSE(r.err) << r.err->text();
  // A child inherits its parent's affinity, so without the set being handed back grep would report
  // the single CPU. The newline is the one getline took off `before`.
  EXPECT_EQ(r.out, before + "\n");
#endif
}

}  // namespace
}  // namespace dorvik
