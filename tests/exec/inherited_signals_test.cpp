// What the process that started us leaves behind through exec: SIGCHLD ignored, which has the
// kernel reap the tools before the runner can, and signals blocked. Start-up puts both right.
// Each case changes the process's signal state, so it runs in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "exec_test_util.hpp"
#include "platform/exec/inherited_signals.hpp"
#include "platform/exec/runner.hpp"

namespace dorvik::exec {
namespace {

using namespace std::chrono_literals;

class InheritedSignals : public ::testing::TestWithParam<SpawnMethod> {};

int toolsRunWithSigchldIgnoredByTheParent(Runner& runner) {
  ::signal(SIGCHLD, SIG_IGN);
  CmdOutput broken = runner.runCmd(Context::withTimeout(10s), "echo", {"ok"});
  if (dorvik::testing::errorText(broken) != "wait: no child processes") return 10;  // the fault itself
  if (resetInheritedSignals()) return 11;
  for (int i = 0; i < 3; ++i) {
    CmdOutput r = runner.runCmd(Context::withTimeout(10s), "echo", {"ok"});
    if (r.err || r.out != "ok\n") return 12;
  }
  CmdOutput failing = runner.runCmd(Context::withTimeout(10s), "sh", {"-c", "exit 3"});
  if (dorvik::testing::errorText(failing) != "exit status 3") return 13;
  return 0;
}

TEST_P(InheritedSignals, ToolsRunWhenTheParentIgnoredSigchld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(toolsRunWithSigchldIgnoredByTheParent(systemRunner(GetParam()))), ::testing::ExitedWithCode(0),
              "");
}

INSTANTIATE_TEST_SUITE_P(Methods, InheritedSignals, dorvik::testing::kSpawnMethodValues,
                         dorvik::testing::spawnMethodParamName);

int signalsBlockedByTheParentAreUnblocked() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGWINCH, SIGCHLD}) sigaddset(&blocked, sig);
  if (pthread_sigmask(SIG_BLOCK, &blocked, nullptr) != 0) return 10;
  if (resetInheritedSignals()) return 11;
  sigset_t now;
  if (pthread_sigmask(SIG_SETMASK, nullptr, &now) != 0) return 12;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGWINCH, SIGCHLD}) {
    if (sigismember(&now, sig)) return 20 + sig;
  }
  return 0;
}

TEST(InheritedSignals, SignalsBlockedByTheParentAreUnblocked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(signalsBlockedByTheParentAreUnblocked()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dorvik::exec
