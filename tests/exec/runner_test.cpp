// The real runner against small real programs.
#include "platform/exec/runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exec_test_util.hpp"
#include "platform/exec/run_program.hpp"

namespace dorvik::exec {
namespace {

using dorvik::testing::ScratchDir;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using dorvik::testing::errorText;

// Every test of the runner runs over each way of starting a child that this build has.
class RunCmd : public ::testing::TestWithParam<SpawnMethod> {
 protected:
  Runner& runner() { return systemRunner(GetParam()); }
  CmdOutput run(const std::string& name, const std::vector<std::string>& args,
                std::chrono::milliseconds timeout = 10s) {
    return runner().runCmd(Context::withTimeout(timeout), name, args);
  }
};

TEST_P(RunCmd, CapturesStandardOutputWholeAndUntrimmed) {
  CmdOutput r = run("printf", {"  first\\n\\n second  \\n\\n"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "  first\n\n second  \n\n");

  // Many pipe buffers' worth arrives whole.
  CmdOutput big = run("head", {"-c", "3000000", "/dev/zero"});
  ASSERT_FALSE(big.err) << errorText(big);
  EXPECT_EQ(big.out.size(), 3000000u);
  EXPECT_EQ(big.out.find_first_not_of('\0'), std::string::npos);
}

TEST_P(RunCmd, PassesEachArgumentAsOneWordWithoutAShell) {
  CmdOutput r = run("printf", {"%s|", "a b", "$HOME", "*", "'q'", ""});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "a b|$HOME|*|'q'||");
}

TEST_P(RunCmd, FailuresGiveEmptyOutputAndAnError) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"non-zero exit drops what was printed", "sh", {"-c", "echo partial; exit 3"}, "exit status 3"},
      {"death by a signal", "sh", {"-c", "echo partial; kill -SEGV $$"}, "signal: segmentation fault"},
      {"missing program",
       "dorvik-no-such-tool",
       {},
       "exec: \"dorvik-no-such-tool\": executable file not found in $PATH"},
      {"missing path", "/nonexistent/dorvik-tool", {}, "exec: \"/nonexistent/dorvik-tool\": not an executable file"},
  };
  for (const Case& c : cases) {
    CmdOutput r = run(c.name, c.args);
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(errorText(r), c.error) << c.what;
  }
}

TEST_P(RunCmd, StandardErrorIsDroppedAndDoesNotFail) {
  CmdOutput r = run("sh", {"-c", "echo noise >&2; echo result; echo more noise >&2"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "result\n");
}

TEST_P(RunCmd, StandardErrorComesBackOnlyWithANonZeroExit) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string errOut;
  };
  const Case cases[] = {
      {"exit status 1", {"-c", "echo 'error: unsupported option' >&2; exit 1"}, "error: unsupported option\n"},
      {"exit status 0", {"-c", "echo noise >&2"}, ""},
      {"a signal", {"-c", "echo dying >&2; kill -KILL $$"}, ""},
      {"only its start",
       {"-c", "head -c 100000 /dev/zero | tr '\\0' x >&2; exit 2"},
       std::string(kKeptErrorOutput, 'x')},
  };
  for (const Case& c : cases) {
    CmdOutput r = run("sh", c.args);
    EXPECT_EQ(r.errOut, c.errOut) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

TEST_P(RunCmd, MuchStandardErrorNeverStallsTheChild) {
  auto start = SteadyClock::now();
  // Far more than a pipe holds, written before and after stdout is closed.
  CmdOutput r = run("sh", {"-c", "head -c 1048576 /dev/zero >&2; echo done; exec >&-; head -c 1048576 /dev/zero >&2"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_LT(SteadyClock::now() - start, 5s);
}

TEST_P(RunCmd, StandardInputIsEmpty) {
  CmdOutput r = run("sh", {"-c", "cat; echo end"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "end\n");
}

TEST_P(RunCmd, WithoutDeadlineWaitsForTheProgram) {
  CmdOutput r = runner().runCmd(Context::none(), "sh", {"-c", "sleep 0.3; echo late"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "late\n");
}

TEST_P(RunCmd, DeadlineKillsPromptly) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"plain sleep", {"-c", "exec sleep 30"}},
      {"ignores SIGTERM", {"-c", "trap '' TERM; echo started; sleep 30; echo never"}},
      {"closed stdout, keeps running", {"-c", "exec >&-; sleep 30"}},
  };
  for (const Case& c : cases) {
    auto start = SteadyClock::now();
    CmdOutput r = run("sh", c.args, 300ms);
    auto took = SteadyClock::now() - start;
    EXPECT_EQ(errorText(r), "context deadline exceeded") << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_LT(took, 5s) << c.what;
    EXPECT_GE(took, 250ms) << c.what;
  }
}

TEST_P(RunCmd, DeadlineAlreadyPassedStartsNothing) {
  ScratchDir dir;
  std::string marker = dir.file("ran");
  CmdOutput r = runner().runCmd(Context::withTimeout(-1ms), "sh", {"-c", "touch '" + marker + "'"});
  EXPECT_EQ(errorText(r), "context deadline exceeded");
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST_P(RunCmd, GrandchildHoldingThePipeIsKilledWithTheGroup) {
  ScratchDir dir;
  std::string pidFile = dir.file("grandchild.pid");
  auto start = SteadyClock::now();
  CmdOutput r = run("sh", {"-c", "sleep 30 & echo $! > '" + pidFile + "'; echo hi"}, 500ms);
  auto took = SteadyClock::now() - start;
  // The shell exited at once, but its background sleep kept stdout open until the deadline.
  EXPECT_EQ(errorText(r), "context deadline exceeded");
  EXPECT_LT(took, 5s);
  std::string pidText = dorvik::testing::readWhole(pidFile);
  ASSERT_FALSE(pidText.empty());
  pid_t grandchild = static_cast<pid_t>(std::stol(pidText));
  EXPECT_TRUE(dorvik::testing::processGone(grandchild)) << "grandchild " << grandchild << " still runs";
}

TEST_P(RunCmd, BackgroundChildThatLetGoOfStdoutDoesNotHoldTheCall) {
  CmdOutput r = run("sh", {"-c", "sleep 30 >/dev/null 2>&1 & echo $!"}, 5s);
  ASSERT_FALSE(r.err) << errorText(r);
  pid_t background = static_cast<pid_t>(std::stol(r.out));
  ::kill(background, SIGKILL);
}

TEST_P(RunCmd, OutputBeyondTheCapKillsTheGroup) {
  auto start = SteadyClock::now();
  CmdOutput r = runProgram("/bin/sh", "sh", {"-c", "yes"}, std::nullopt, 100000, GetParam());
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err->text().find("output too large"), std::string::npos) << r.err->text();
  EXPECT_LT(SteadyClock::now() - start, 5s);

  // Exactly the cap is still fine.
  CmdOutput exact = runProgram("/bin/sh", "sh", {"-c", "head -c 100000 /dev/zero"}, std::nullopt, 100000, GetParam());
  ASSERT_FALSE(exact.err) << errorText(exact);
  EXPECT_EQ(exact.out.size(), 100000u);
}

TEST_P(RunCmd, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
  // The caller blocks SIGTERM and ignores it; the child must get neither.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &previous);

  CmdOutput r = run("sh", {"-c", "kill -TERM $$; echo survived"});

  ::sigaction(SIGTERM, &previous, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(errorText(r), "signal: terminated");
  EXPECT_EQ(r.out, "");
}

#if defined(__linux__)
TEST_P(RunCmd, ChildRunsInAProcessGroupOfItsOwn) {
  CmdOutput r = run("sh", {"-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat)"});
  ASSERT_FALSE(r.err) << errorText(r);
  std::istringstream in(r.out);
  long pid = 0, pgid = 0;
  in >> pid >> pgid;
  EXPECT_GT(pid, 0) << r.out;
  EXPECT_EQ(pgid, pid) << "the child leads its own group";
}
#endif

// A start that fails reports the reason as the system gave it, the same way for every way of
// starting, and leaves neither a descriptor nor a child behind.
TEST_P(RunCmd, ExecFailuresAreReportedAndLeaveNothingBehind) {
  ScratchDir dir;
  const std::string plain = dir.script("plain", "echo not executable", 0644);
  const std::string garbage = dir.file("garbage");
  {
    std::ofstream f(garbage);
    f << "\x01\x02 not a program\n";
  }
  ::chmod(garbage.c_str(), 0755);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {dir.file("missing"), "no such file or directory"},
      {plain, "permission denied"},
      {dir.path(), "permission denied"},
      {plain + "/below", "not a directory"},
      {garbage, "exec format error"},
  };
  const std::set<int> fdsBefore = dorvik::testing::openFds();
  for (const Case& c : cases) {
    int startError = 0;
    CmdOutput r = runProgram(c.path, "tool", {}, SteadyClock::now() + 10s, kMaxCapturedOutput, GetParam(), &startError);
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(errorText(r), "fork/exec " + c.path + ": " + c.reason);
    EXPECT_NE(startError, 0) << c.path;
  }
  EXPECT_EQ(dorvik::testing::openFds(), fdsBefore);
  dorvik::testing::expectNoChildren();
}

#if defined(__linux__)
// A signal set as /proc/<pid>/status shows it ("SigIgn:\t0000000000001000"), bit n-1 for signal n.
unsigned long long statusMask(const std::string& status, const std::string& field) {
  const std::string key = field + ":\t";
  const std::size_t at = status.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << field << " in " << status;
    return ~0ull;
  }
  return std::stoull(status.substr(at + key.size(), 16), nullptr, 16);
}

// Every signal, as the kernel shows the tool: nothing blocked, nothing ignored, although the
// caller blocks some (one of them real-time) and ignores others.
TEST_P(RunCmd, ToolSeesNoSignalBlockedOrIgnored) {
  sigset_t block, oldMask;
  sigemptyset(&block);
  for (int sig : {SIGTERM, SIGUSR1, SIGRTMIN + 3}) sigaddset(&block, sig);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &oldMask), 0);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldPipe{}, oldHup{}, oldUsr2{};
  ::sigaction(SIGPIPE, &ignore, &oldPipe);
  ::sigaction(SIGHUP, &ignore, &oldHup);
  ::sigaction(SIGUSR2, &ignore, &oldUsr2);

  CmdOutput r = run("grep", {"^Sig[BI]", "/proc/self/status"});

  ::sigaction(SIGUSR2, &oldUsr2, nullptr);
  ::sigaction(SIGHUP, &oldHup, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(statusMask(r.out, "SigBlk"), 0u) << r.out;
  // glibc's posix_spawn leaves its two internal signals (32 and 33) ignored, and cannot be told
  // otherwise; the clone path resets them too.
  const unsigned long long libcInternal = GetParam() == SpawnMethod::posixSpawn ? 3ull << 31 : 0;
  EXPECT_EQ(statusMask(r.out, "SigIgn") & ~libcInternal, 0u) << r.out;
}
#endif

// Where a program was found is remembered; once that turns out stale, the run looks again at
// once and behaves as a run that never remembered anything.
TEST_P(RunCmd, AStaleRememberedPathIsLookedUpAgain) {
  ScratchDir first, second;
  const std::string tool = "dorvik-moving-tool";
  dorvik::testing::ScopedPath path(first.path() + ":" + second.path());
  first.script(tool, "echo first");
  EXPECT_EQ(run(tool, {}).out, "first\n");

  // Moved to a later directory of PATH.
  ::unlink(first.file(tool).c_str());
  second.script(tool, "echo second");
  CmdOutput moved = run(tool, {});
  EXPECT_EQ(errorText(moved), "<no error>");
  EXPECT_EQ(moved.out, "second\n");

  // No longer executable, then removed: not found, as without the cache.
  ::chmod(second.file(tool).c_str(), 0644);
  EXPECT_EQ(errorText(run(tool, {})), "exec: \"" + tool + "\": executable file not found in $PATH");
  EXPECT_FALSE(runner().commandExists(tool));

  // A name with a slash is remembered as well.
  first.script(tool, "echo again");
  const std::string inFirst = first.file(tool);
  EXPECT_EQ(run(inFirst, {}).out, "again\n");
  ::unlink(inFirst.c_str());
  EXPECT_EQ(errorText(run(inFirst, {})), "exec: \"" + inFirst + "\": not an executable file");
}

// The search path is part of what is remembered: a new PATH is searched at once.
TEST_P(RunCmd, ANewSearchPathIsSearchedAtOnce) {
  ScratchDir empty, withTool;
  const std::string tool = "dorvik-path-tool";
  withTool.script(tool, "echo found");
  dorvik::testing::ScopedPath path(empty.path());
  EXPECT_FALSE(runner().commandExists(tool));
  EXPECT_NE(run(tool, {}).err, std::nullopt);
  dorvik::testing::ScopedPath::set(empty.path() + ":" + withTool.path());
  EXPECT_TRUE(runner().commandExists(tool));
  EXPECT_EQ(run(tool, {}).out, "found\n");
}

INSTANTIATE_TEST_SUITE_P(Methods, RunCmd, dorvik::testing::kSpawnMethodValues, dorvik::testing::spawnMethodParamName);

TEST(CommandExists, FindsOnlyExecutablesOnThePath) {
  EXPECT_FALSE(systemRunner().commandExists(""));
  EXPECT_TRUE(systemRunner().commandExists("sh"));
  EXPECT_FALSE(systemRunner().commandExists("dorvik-no-such-tool"));
  EXPECT_TRUE(systemRunner().commandExists("/bin/sh"));
  EXPECT_FALSE(systemRunner().commandExists("/etc"));
}

}  // namespace
}  // namespace dorvik::exec
