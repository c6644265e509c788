// A run killed at its deadline or at quitting takes its tool's whole tree with it: the tool's
// group, descendants that left it with setsid, and (on the clone path, where the tool reaps its
// own orphans) descendants whose parent died while the run went on. Nothing else is signalled:
// not a child the process had before it ran any tool, nor what that child starts. Quitting is
// for good, so those tests run in a process of their own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "exec_test_util.hpp"
#include "platform/exec/orphans.hpp"
#include "platform/exec/runner.hpp"

extern char** environ;

namespace dorvik::exec {
namespace {

#if defined(__linux__)

using namespace std::chrono_literals;
using dorvik::testing::ownChildren;
using dorvik::testing::processGone;
using dorvik::testing::ScratchDir;
using dorvik::testing::waitForPid;

bool alive(pid_t pid) { return !processGone(pid, 0ms); }

// Writes its process id to $1, then sleeps in its own session (the caller runs it under setsid).
std::string escapeScript(const ScratchDir& dir) {
  return dir.script("escape", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\nexec sleep 30");
}

class RunTree : public ::testing::TestWithParam<SpawnMethod> {};

TEST_P(RunTree, ADeadlineKillsTheToolsWholeTree) {
  ScratchDir dir;
  const std::string escape = escapeScript(dir);
  const std::string escapeeFile = dir.file("escapee");
  const std::string orphanFile = dir.file("orphan");
  // An escapee below the tool, and an orphan whose parent exits at once; then the tool hangs.
  const std::string tool = dir.script("tree-tool", "setsid '" + escape + "' '" + escapeeFile +
                                                       "' &\n"
                                                       "sh -c 'setsid \"$0\" \"$1\" &' '" +
                                                       escape + "' '" + orphanFile +
                                                       "'\n"
                                                       "while [ ! -e '" +
                                                       escapeeFile + "' ] || [ ! -e '" + orphanFile +
                                                       "' ]; do sleep 0.01; done\n"
                                                       "echo started\nexec sleep 30");
  CmdOutput r = systemRunner(GetParam()).runCmd(Context::withTimeout(3s), tool, {});
  EXPECT_EQ(dorvik::testing::errorText(r), "context deadline exceeded");
  const pid_t escapee = waitForPid(escapeeFile, 0ms);
  const pid_t orphan = waitForPid(orphanFile, 0ms);
  ASSERT_NE(escapee, 0) << "the tool did not get going before its deadline";
  ASSERT_NE(orphan, 0) << "the tool did not get going before its deadline";
  EXPECT_TRUE(processGone(escapee)) << "the descendant that left the tool's group outlived the run";
  if (GetParam() == SpawnMethod::clone) {
    EXPECT_TRUE(processGone(orphan)) << "the tool reaps its own orphans, so this one was in its tree";
  } else {
    // posix_spawn cannot make the tool a reaper: the orphan went to init and is not ours.
    EXPECT_TRUE(alive(orphan));
  }
  if (alive(orphan)) ::kill(orphan, SIGKILL);
  EXPECT_TRUE(ownChildren().empty());
}

// A child the process had before any tool ran (a wrapper's `sleep 1000 & exec dorvik-status`),
// and what that child starts and leaves to us, survive another tool's deadline, the end of a
// tool that left a daemon behind, and quitting; the daemon does not.
int onlyRunsAreSignalled(Runner& runner) {
  ScratchDir dir;
  const std::string escape = escapeScript(dir);
  const std::string goFile = dir.file("go");
  const std::string theirsFile = dir.file("theirs");
  // Once we are the reaper, it leaves an orphan of its own to us, then sleeps.
  const std::string inherited = dir.script("inherited", "until [ -e '" + goFile +
                                                            "' ]; do sleep 0.01; done\n"
                                                            "sh -c 'setsid \"$0\" \"$1\" &' '" +
                                                            escape + "' '" + theirsFile + "'\nexec sleep 30");
  pid_t before = 0;
  char* argv[] = {const_cast<char*>(inherited.c_str()), nullptr};
  if (::posix_spawn(&before, inherited.c_str(), nullptr, nullptr, argv, environ) != 0) return 10;
  if (becomeReaperOfRuns()) return 11;
  std::fclose(std::fopen(goFile.c_str(), "w"));
  const pid_t theirs = waitForPid(theirsFile);
  if (theirs == 0) return 12;
  // It is left to us before any run starts: an orphan that arrives during a cycle cannot be told
  // from a run's leftover, and a slow machine may still be ending its parent here.
  for (int i = 0; i < 500 && ownChildren().count(theirs) == 0; ++i) std::this_thread::sleep_for(10ms);
  if (ownChildren().count(theirs) == 0) return 19;

  const std::string daemonFile = dir.file("daemon");
  CmdOutput started = runner.runCmd(
      Context::withTimeout(10s), "sh",
      {"-c", "setsid \"$0\" \"$1\" >/dev/null 2>&1 & until [ -e \"$1\" ]; do sleep 0.01; done", escape, daemonFile});
  if (started.err) return 13;
  const pid_t daemon = waitForPid(daemonFile, 0ms);
  int rc = 0;
  if (daemon == 0) rc = 14;
  if (rc == 0 && !processGone(daemon)) rc = 15;

  CmdOutput hung = runner.runCmd(Context::withTimeout(200ms), "sleep", {"30"});
  if (rc == 0 && dorvik::testing::errorText(hung) != "context deadline exceeded") rc = 16;
  if (rc == 0 && (!alive(before) || !alive(theirs))) rc = 17;
  terminateRunningChildren();
  if (rc == 0 && (!alive(before) || !alive(theirs))) rc = 18;

  for (pid_t pid : {before, theirs, daemon}) {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(before, &status, 0);
  return rc;
}

TEST_P(RunTree, NothingButWhatTheRunsStartedIsSignalled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(onlyRunsAreSignalled(systemRunner(GetParam()))), ::testing::ExitedWithCode(0), "");
}

// A tool that takes a moment to die (it holds half a gigabyte) has a descendant that left its
// group: quitting kills that one too, and has reaped the tool when it returns.
int quitKillsTreeOfSlowTool(Runner& runner) {
  ScratchDir dir;
  const std::string escape = escapeScript(dir);
  const std::string escapeeFile = dir.file("escapee");
  const std::string readyFile = dir.file("ready");
  const std::string tool = dir.script(
      "big-tool", "setsid '" + escape + "' '" + escapeeFile +
                      "' &\n"
                      "exec perl -e 'my $x = \"a\" x (512 << 20); open(my $f, \">\", $ARGV[0]); close $f; sleep 30' '" +
                      readyFile + "'");
  CmdOutput during;
  std::thread task([&] { during = runner.runCmd(Context::none(), tool, {}); });
  const pid_t escapee = waitForPid(escapeeFile);
  const bool ready = escapee != 0;
  for (int i = 0; i < 2000 && ::access(readyFile.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(5ms);
  const bool allocated = ::access(readyFile.c_str(), F_OK) == 0;
  terminateRunningChildren();
  const bool reaped = ownChildren().empty();
  task.join();
  if (!ready) return 10;
  if (!allocated) return 11;
  if (!reaped) return 12;
  if (dorvik::testing::errorText(during) != "signal: killed") return 13;
  if (!processGone(escapee)) {
    ::kill(escapee, SIGKILL);
    return 14;
  }
  return 0;
}

TEST_P(RunTree, QuittingKillsTheTreeOfAToolThatIsSlowToDie) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(quitKillsTreeOfSlowTool(systemRunner(GetParam()))), ::testing::ExitedWithCode(0), "");
}

// Quitting while tools are being started from several threads, at a moment that varies from
// trial to trial, and leaving at once, as the programs do: every tool started before is killed
// and reaped by then, and none starts afterwards.
[[noreturn]] void quitRacingStarts(Runner& runner, const std::string& mark, unsigned seed) {
  ::setenv("DORVIK_TEST_MARK", mark.c_str(), 1);
  // All on one CPU, so that a thread is often preempted between starting a tool and its next
  // step, as on a loaded machine.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<std::size_t>(std::max(0, ::sched_getcpu())), &one);
  ::sched_setaffinity(0, sizeof one, &one);
  constexpr int kThreads = 12;
  std::atomic<int> started{0};
  for (int t = 0; t < kThreads; ++t) {
    std::thread([&runner, &started] {
      for (;;) {
        started.fetch_add(1);
        CmdOutput r = runner.runCmd(Context::withTimeout(3ms), "sleep", {"30"});
        if (r.err && r.err->text().find("runner stopped") != std::string::npos) return;
      }
    }).detach();
  }
  std::mt19937 random(seed);
  while (started.load() < kThreads) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
  terminateRunningChildren();
  const std::set<pid_t> left = ownChildren();
  if (!left.empty()) std::fprintf(stderr, "%zu tools not reaped when quitting returned\n", left.size());
  std::_Exit(left.empty() ? 0 : 10);
}

INSTANTIATE_TEST_SUITE_P(Methods, RunTree, dorvik::testing::kSpawnMethodValues, dorvik::testing::spawnMethodParamName);

// The trials of the quit race, in batches that each stay well within a test's time on a slow
// build (ThreadSanitizer) of a busy machine.
constexpr unsigned kQuitTrialBatches = 10;
constexpr unsigned kQuitTrialsPerBatch = 3;

class RunTreeQuitRace : public ::testing::TestWithParam<std::tuple<SpawnMethod, unsigned>> {};

TEST_P(RunTreeQuitRace, QuittingJustAsToolsStartLeavesNoneRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto [method, batch] = GetParam();
  for (unsigned trial = batch * kQuitTrialsPerBatch; trial < (batch + 1) * kQuitTrialsPerBatch; ++trial) {
    const std::string mark = std::to_string(::getpid()) + "." + spawnMethodName(method) + "." + std::to_string(trial);
    EXPECT_EXIT(quitRacingStarts(systemRunner(method), mark, trial), ::testing::ExitedWithCode(0), "")
        << "trial " << trial;
    // Killed, a tool may take a moment to be gone; one never killed stays.
    const auto survivors = dorvik::testing::markedAlive({mark}, 2s);
    const std::vector<pid_t> left = survivors.empty() ? std::vector<pid_t>{} : survivors.begin()->second;
    EXPECT_TRUE(left.empty()) << "trial " << trial << ": " << left.size() << " tools outlived the program";
    for (pid_t pid : left) ::kill(pid, SIGKILL);
  }
}

INSTANTIATE_TEST_SUITE_P(Trials, RunTreeQuitRace,
                         ::testing::Combine(dorvik::testing::kSpawnMethodValues,
                                            ::testing::Range(0u, kQuitTrialBatches)),
                         [](const ::testing::TestParamInfo<std::tuple<SpawnMethod, unsigned>>& info) {
                           return std::string(spawnMethodName(std::get<0>(info.param))) + "_batch" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Killed with SIGKILL, a program ends nothing itself: the tools it started from the clone die
// of their parent-death signal.
int toolDiesWithItsProgram() {
  ScratchDir dir;
  const std::string pidFile = dir.file("tool");
  const pid_t program = ::fork();
  if (program < 0) return 10;
  if (program == 0) {
    std::thread([&pidFile] {
      systemRunner(SpawnMethod::clone)
          .runCmd(
              Context::none(), "sh",
              {"-c", "echo $$ > '" + pidFile + ".tmp' && mv '" + pidFile + ".tmp' '" + pidFile + "'; exec sleep 30"});
    }).detach();
    for (;;) ::pause();
  }
  const pid_t tool = waitForPid(pidFile);
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  if (tool == 0) return 11;
  if (!processGone(tool)) {
    ::kill(tool, SIGKILL);
    return 12;
  }
  return 0;
}

TEST(RunTree, ToolsDieWithAProgramKilledWithSigkill) {
#if !defined(DORVIK_CLONE_SPAWN)
  GTEST_SKIP() << "only the clone path sets a parent-death signal";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(toolDiesWithItsProgram()), ::testing::ExitedWithCode(0), "");
#endif
}

#endif

}  // namespace
}  // namespace dorvik::exec
