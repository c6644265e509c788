// Tools whose descendants leave the tool's process group: with the program as the reaper of
// orphans, such a descendant is killed with its run and reaped, never left running or a
// zombie, and no run ever loses its own child to a sweep. Adopting orphans is for good, so
// each test runs in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "exec_test_util.hpp"
#include "platform/exec/runner.hpp"

namespace dorvik::exec {
namespace {

#if defined(__linux__)

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using dorvik::testing::ScratchDir;

class RunnerOrphans : public ::testing::TestWithParam<SpawnMethod> {};

// A tool whose background child calls setsid, so it leads a session and a group of its own
// (and has a child of its own there), then hangs past any deadline.
std::string escapingTool(const ScratchDir& dir, const std::string& pidFile) {
  return dir.script("escaping-tool",
                    "setsid sh -c 'echo $$ > \"" + pidFile + "\"; sleep 30; :' &\n"
                    "echo started\nsleep 30");
}

bool exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// True once no child of this process is left, running or unreaped. A zombie whose kill took
// longer than the sweep waited is reaped by any later run, so short runs keep sweeping.
bool childless(Runner& runner, std::chrono::milliseconds patience) {
  const auto until = SteadyClock::now() + patience;
  for (;;) {
    int status = 0;
    if (::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD) return true;
    if (SteadyClock::now() > until) return false;
    runner.runCmd(Context::withTimeout(1s), "true", {});
    std::this_thread::sleep_for(20ms);
  }
}

int escapeeIsKilledAndReaped(Runner& runner) {
  if (!adoptOrphanedDescendants()) return 10;
  ScratchDir dir;
  const std::string pidFile = dir.file("escapee.pid");
  const std::string tool = escapingTool(dir, pidFile);
  auto start = SteadyClock::now();
  CmdOutput r = runner.runCmd(Context::withTimeout(500ms), tool, {});
  if (!r.err || r.err->text() != "context deadline exceeded") return 11;
  if (SteadyClock::now() - start > 5s) return 12;
  std::string text = dorvik::testing::readWhole(pidFile);
  if (text.empty()) return 13;
  const pid_t escapee = static_cast<pid_t>(std::stol(text));
  // Neither running nor a zombie: killed and reaped by the run itself, its child as well.
  if (!childless(runner, 3s)) return 14;
  if (exists(escapee)) return 15;
  return 0;
}

TEST_P(RunnerOrphans, AToolsDescendantThatCalledSetsidIsKilledAndReaped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(escapeeIsKilledAndReaped(systemRunner(GetParam()))), ::testing::ExitedWithCode(0), "");
}

// A descendant that let go of the pipe does not hold up its run and is left alone while the
// program runs; quitting kills it rather than leave it to init.
int quittingKillsAdoptedOrphans(Runner& runner) {
  if (!adoptOrphanedDescendants()) return 10;
  ScratchDir dir;
  const std::string pidFile = dir.file("daemon.pid");
  CmdOutput r = runner.runCmd(
      Context::withTimeout(5s), "sh",
      {"-c", "setsid sh -c 'echo $$ > \"" + pidFile + "\"; sleep 30' >/dev/null 2>&1 &"});
  if (r.err) return 11;
  std::string text;
  for (int i = 0; i < 250 && text.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    text = dorvik::testing::readWhole(pidFile);
  }
  if (text.empty()) return 12;
  const pid_t daemon = static_cast<pid_t>(std::stol(text));
  runner.runCmd(Context::withTimeout(5s), "true", {});
  if (dorvik::testing::processGone(daemon, 0ms)) return 13;
  terminateRunningChildren();
  if (!dorvik::testing::processGone(daemon)) return 14;
  return 0;
}

TEST_P(RunnerOrphans, QuittingKillsTheOrphansLeftRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(quittingKillsAdoptedOrphans(systemRunner(GetParam()))), ::testing::ExitedWithCode(0), "");
}

// Runs from many threads at once, as the collection tasks make them: escaping tools killed
// at their deadline beside quick tools whose exits the sweeps must leave to their own runs.
int sweepsNeverTakeARunsChild(Runner& runner) {
  if (!adoptOrphanedDescendants()) return 10;
  ScratchDir dir;
  // Written before any thread spawns: a script still open for writing in one thread would be
  // inherited by another's child, and its exec would fail as busy.
  const std::string tool = dir.script("escape", "setsid sh -c 'sleep 30; :' &\nsleep 30");
  constexpr int kThreads = 8;
  constexpr int kRuns = 12;
  std::vector<std::string> failures[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &tool, &failures, &runner] {
      for (int i = 0; i < kRuns; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        switch ((t + i) % 4) {
          case 0: {
            CmdOutput r = runner.runCmd(Context::withTimeout(100ms), tool, {});
            if (!r.err || r.err->text() != "context deadline exceeded") {
              failures[t].push_back(tag + ": escaping tool gave " + (r.err ? r.err->text() : r.out));
            }
            break;
          }
          case 1: {
            CmdOutput r = runner.runCmd(Context::withTimeout(10s), "sh", {"-c", "exit 3"});
            if (!r.err || r.err->text() != "exit status 3") {
              failures[t].push_back(tag + ": exit 3 gave " + (r.err ? r.err->text() : "no error"));
            }
            break;
          }
          default: {
            CmdOutput r = runner.runCmd(Context::withTimeout(10s), "echo", {tag});
            if (r.err || r.out != tag + "\n") {
              failures[t].push_back(tag + ": echo gave " + (r.err ? r.err->text() : r.out));
            }
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  int bad = 0;
  for (const auto& list : failures) {
    for (const std::string& f : list) {
      std::fprintf(stderr, "%s\n", f.c_str());
      ++bad;
    }
  }
  if (bad > 0) return 11;
  if (!childless(runner, 5s)) return 12;
  return 0;
}

TEST_P(RunnerOrphans, SweepsNeverTakeTheChildOfARunStillGoing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(sweepsNeverTakeARunsChild(systemRunner(GetParam()))), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Methods, RunnerOrphans, dorvik::testing::kSpawnMethodValues,
                         dorvik::testing::spawnMethodParamName);

#endif

}  // namespace
}  // namespace dorvik::exec
