// What the runner leaves behind: no descriptors, no zombies, no pipe ends in other children,
// also when the collection tasks run it from many threads at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exec_test_util.hpp"
#include "platform/exec/run_program.hpp"
#include "platform/exec/runner.hpp"

namespace dorvik::exec {
namespace {

using namespace std::chrono_literals;

// The checks read the descriptors from /proc, so all of this is Linux's.
#if defined(__linux__)
// Every way a run can end, once each.
void runEveryKindOfEnding(SpawnMethod method) {
  Runner& r = systemRunner(method);
  r.runCmd(Context::withTimeout(5s), "echo", {"ok"});
  runProgram("/nonexistent/dorvik-tool", "dorvik-tool", {}, std::nullopt, kMaxCapturedOutput, method);
  runProgram("/", "root", {}, std::nullopt, kMaxCapturedOutput, method);
  r.runCmd(Context::withTimeout(5s), "sh", {"-c", "exit 4"});
  r.runCmd(Context::withTimeout(5s), "dorvik-no-such-tool", {});
  r.runCmd(Context::withTimeout(100ms), "sleep", {"30"});
  r.runCmd(Context::withTimeout(100ms), "sh", {"-c", "sleep 30 & echo held"});
  r.runCmd(Context::withTimeout(5s), "sh", {"-c", "kill -KILL $$"});
}

using dorvik::testing::expectNoChildren;

class RunnerHygiene : public ::testing::TestWithParam<SpawnMethod> {};

TEST_P(RunnerHygiene, LeavesNoDescriptorsAndNoZombies) {
  std::set<int> before = dorvik::testing::openFds();
  for (int i = 0; i < 10; ++i) runEveryKindOfEnding(GetParam());
  EXPECT_EQ(dorvik::testing::openFds(), before);
  expectNoChildren();
}

TEST_P(RunnerHygiene, ConcurrentSpawnsShareNoPipeEnds) {
  std::set<int> inherited = dorvik::testing::inheritableFds();
  inherited.insert({0, 1, 2});
  std::set<int> before = dorvik::testing::openFds();

  constexpr int kThreads = 12;
  constexpr int kRuns = 15;
  std::vector<std::string> failures[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures, &inherited, method = GetParam()] {
      for (int i = 0; i < kRuns; ++i) {
        std::string tag = std::to_string(t) + "-" + std::to_string(i);
        // The shell lists its own descriptors: only the three standard ones (and whatever
        // this process itself hands down) may be there.
        CmdOutput r =
            systemRunner(method).runCmd(Context::withTimeout(10s), "sh", {"-c", "echo " + tag + "; ls /proc/$$/fd"});
        if (r.err) {
          failures[t].push_back(tag + ": " + r.err->text());
          continue;
        }
        std::istringstream in(r.out);
        std::string first;
        std::getline(in, first);
        if (first != tag) failures[t].push_back(tag + ": got output of another run: " + first);
        std::string line;
        while (std::getline(in, line)) {
          int fd = std::atoi(line.c_str());
          if (!inherited.count(fd)) failures[t].push_back(tag + ": child inherited descriptor " + line);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& f : failures[t]) ADD_FAILURE() << f;
  }
  EXPECT_EQ(dorvik::testing::openFds(), before);
  expectNoChildren();
}

// A descriptor left inheritable by a library (an HTTP server's connection, say) must not reach
// the tool, nor one this process was handed when it started.
TEST_P(RunnerHygiene, ToolGetsOnlyTheStandardDescriptors) {
  int stray[2];
  ASSERT_EQ(::pipe(stray), 0);
  CmdOutput r = systemRunner(GetParam()).runCmd(Context::withTimeout(10s), "sh", {"-c", "ls /proc/$$/fd"});
  ::close(stray[0]);
  ::close(stray[1]);
  ASSERT_FALSE(r.err) << r.err->text();
  std::set<int> seen;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) seen.insert(std::atoi(line.c_str()));
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2})) << r.out;
  expectNoChildren();
}

INSTANTIATE_TEST_SUITE_P(Methods, RunnerHygiene, dorvik::testing::kSpawnMethodValues,
                         dorvik::testing::spawnMethodParamName);
#endif

}  // namespace
}  // namespace dorvik::exec
