// The real runner against small real programs.
#include "platform/exec/runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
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

CmdOutput run(const std::string& name, const std::vector<std::string>& args,
              std::chrono::milliseconds timeout = 10s) {
  return systemRunner().runCmd(Context::withTimeout(timeout), name, args);
}

std::string errorText(const CmdOutput& r) { return r.err ? r.err->text() : "<no error>"; }

TEST(RunCmd, CapturesStandardOutputWholeAndUntrimmed) {
  CmdOutput r = run("printf", {"  first\\n\\n second  \\n\\n"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "  first\n\n second  \n\n");

  // Many pipe buffers' worth arrives whole.
  CmdOutput big = run("head", {"-c", "3000000", "/dev/zero"});
  ASSERT_FALSE(big.err) << errorText(big);
  EXPECT_EQ(big.out.size(), 3000000u);
  EXPECT_EQ(big.out.find_first_not_of('\0'), std::string::npos);
}

TEST(RunCmd, PassesEachArgumentAsOneWordWithoutAShell) {
  CmdOutput r = run("printf", {"%s|", "a b", "$HOME", "*", "'q'", ""});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "a b|$HOME|*|'q'||");
}

TEST(RunCmd, FailuresGiveEmptyOutputAndAnError) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"non-zero exit drops what was printed", "sh", {"-c", "echo partial; exit 3"}, "exit status 3"},
      {"death by a signal", "sh", {"-c", "echo partial; kill -SEGV $$"}, "signal: segmentation fault"},
      {"missing program", "dorvik-no-such-tool", {}, "exec: \"dorvik-no-such-tool\": executable file not found in $PATH"},
      {"missing path", "/nonexistent/dorvik-tool", {}, "exec: \"/nonexistent/dorvik-tool\": not an executable file"},
  };
  for (const Case& c : cases) {
    CmdOutput r = run(c.name, c.args);
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(errorText(r), c.error) << c.what;
  }
}

TEST(RunCmd, StandardErrorIsDroppedAndDoesNotFail) {
  CmdOutput r = run("sh", {"-c", "echo noise >&2; echo result; echo more noise >&2"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "result\n");
}

TEST(RunCmd, MuchStandardErrorNeverStallsTheChild) {
  auto start = SteadyClock::now();
  // Far more than a pipe holds, written before and after stdout is closed.
  CmdOutput r = run("sh", {"-c", "head -c 1048576 /dev/zero >&2; echo done; exec >&-; head -c 1048576 /dev/zero >&2"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_LT(SteadyClock::now() - start, 5s);
}

TEST(RunCmd, StandardInputIsEmpty) {
  CmdOutput r = run("sh", {"-c", "cat; echo end"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "end\n");
}

TEST(RunCmd, WithoutDeadlineWaitsForTheProgram) {
  CmdOutput r = systemRunner().runCmd(Context::none(), "sh", {"-c", "sleep 0.3; echo late"});
  ASSERT_FALSE(r.err) << errorText(r);
  EXPECT_EQ(r.out, "late\n");
}

TEST(RunCmd, DeadlineKillsPromptly) {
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

TEST(RunCmd, DeadlineAlreadyPassedStartsNothing) {
  ScratchDir dir;
  std::string marker = dir.file("ran");
  CmdOutput r = systemRunner().runCmd(Context::withTimeout(-1ms), "sh", {"-c", "touch '" + marker + "'"});
  EXPECT_EQ(errorText(r), "context deadline exceeded");
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST(RunCmd, GrandchildHoldingThePipeIsKilledWithTheGroup) {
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

TEST(RunCmd, BackgroundChildThatLetGoOfStdoutDoesNotHoldTheCall) {
  CmdOutput r = run("sh", {"-c", "sleep 30 >/dev/null 2>&1 & echo $!"}, 5s);
  ASSERT_FALSE(r.err) << errorText(r);
  pid_t background = static_cast<pid_t>(std::stol(r.out));
  ::kill(background, SIGKILL);
}

TEST(RunCmd, OutputBeyondTheCapKillsTheGroup) {
  auto start = SteadyClock::now();
  CmdOutput r = runProgram("/bin/sh", "sh", {"-c", "yes"}, std::nullopt, 100000);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err->text().find("output too large"), std::string::npos) << r.err->text();
  EXPECT_LT(SteadyClock::now() - start, 5s);

  // Exactly the cap is still fine.
  CmdOutput exact = runProgram("/bin/sh", "sh", {"-c", "head -c 100000 /dev/zero"}, std::nullopt, 100000);
  ASSERT_FALSE(exact.err) << errorText(exact);
  EXPECT_EQ(exact.out.size(), 100000u);
}

TEST(RunCmd, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
  // The caller blocks SIGTERM and ignores it; the child must get neither.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &previous);

  CmdOutput r = run("sh", {"-c", "kill -TERM $$; echo survived"});

  ::sigaction(SIGTERM, &previous, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(errorText(r), "signal: terminated");
  EXPECT_EQ(r.out, "");
}

#if defined(__linux__)
TEST(RunCmd, ChildRunsInAProcessGroupOfItsOwn) {
  CmdOutput r = run("sh", {"-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat)"});
  ASSERT_FALSE(r.err) << errorText(r);
  std::istringstream in(r.out);
  long pid = 0, pgid = 0;
  in >> pid >> pgid;
  EXPECT_GT(pid, 0) << r.out;
  EXPECT_EQ(pgid, pid) << "the child leads its own group";
}
#endif

TEST(CommandExists, FindsOnlyExecutablesOnThePath) {
  EXPECT_FALSE(systemRunner().commandExists(""));
  EXPECT_TRUE(systemRunner().commandExists("sh"));
  EXPECT_FALSE(systemRunner().commandExists("dorvik-no-such-tool"));
  EXPECT_TRUE(systemRunner().commandExists("/bin/sh"));
  EXPECT_FALSE(systemRunner().commandExists("/etc"));
}

}  // namespace
}  // namespace dorvik::exec
