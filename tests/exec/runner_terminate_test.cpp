// Quitting kills the tools still running, and no new ones start afterwards. This flips the
// runner's process-wide state for good, so it runs in a process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "exec_test_util.hpp"
#include "platform/exec/runner.hpp"

namespace dorvik::exec {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

int terminateWhileRunning(Runner& runner, const std::string& marker) {
  CmdOutput during;
  auto start = SteadyClock::now();
  std::thread task([&] { during = runner.runCmd(Context::none(), "sh", {"-c", "touch '" + marker + "'; sleep 30"}); });
  while (::access(marker.c_str(), F_OK) != 0) {
    if (SteadyClock::now() - start > 10s) break;
    std::this_thread::sleep_for(5ms);
  }
  terminateRunningChildren();
  task.join();
  if (SteadyClock::now() - start > 10s) return 2;
  if (!during.err || during.err->text() != "signal: killed" || !during.out.empty()) return 3;

  CmdOutput after = runner.runCmd(Context::none(), "sh", {"-c", "echo started"});
  if (!after.err || !after.out.empty()) return 4;
  return 0;
}

class TerminateRunningChildren : public ::testing::TestWithParam<SpawnMethod> {};

TEST_P(TerminateRunningChildren, KillsRunningToolsAndRefusesNewOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dorvik::testing::ScratchDir dir;
  std::string marker = dir.file("started");
  Runner& runner = systemRunner(GetParam());
  EXPECT_EXIT(std::_Exit(terminateWhileRunning(runner, marker)), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Methods, TerminateRunningChildren, dorvik::testing::kSpawnMethodValues,
                         dorvik::testing::spawnMethodParamName);

}  // namespace
}  // namespace dorvik::exec
