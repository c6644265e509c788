// Killing one run's tree at its deadline: the tool, a child in its group, a descendant in a
// session of its own, each killed and reaped, and the end of the run looking for leftovers; with
// 200 and 8,000 processes on the machine (a crowd of sleeping ones is added to reach that many).
// The walk reads the tree's own children lists only, so the cost must not grow with the crowd.
#if defined(__linux__)
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/exec/orphans.hpp"
#include "platform/exec/process_tree.hpp"
#include "platform/exec/run_tree.hpp"
#include "support/crowd.hpp"

extern char** environ;

namespace dorvik::bench {
namespace {

// A tool with a tree of three below it, in a group of its own, once all of it is there.
pid_t startTree() {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                  const_cast<char*>("sleep 60 & setsid sh -c 'sleep 60; :' & exec sleep 60"), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "sh", nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return 0;
  for (int i = 0; i < 2000; ++i) {
    const auto children = exec::proc::childrenOf(pid);
    if (children.size() == 2) {
      bool grandchild = false;
      for (pid_t c : children) grandchild = grandchild || !exec::proc::childrenOf(c).empty();
      if (grandchild) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pid;
}

void BM_KillRunTree(benchmark::State& state) {
  const long target = state.range(0);
  testing::Crowd crowd(std::max(0L, target - testing::Crowd::processesOnMachine()));
  if (crowd.size() > 0 && !crowd.ready()) {
    state.SkipWithError("could not start the sleeping processes");
    return;
  }
  if (exec::becomeReaperOfRuns()) {
    state.SkipWithError("cannot be the reaper of the runs' orphans");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const pid_t tool = startTree();
    state.ResumeTiming();
    const exec::KilledTree killed = exec::killRunTree(tool);
    int status = 0;
    ::waitpid(tool, &status, 0);
    killed.awaitExit(std::chrono::milliseconds(200));
    exec::endLeftovers(tool, std::chrono::milliseconds(200));
  }
  state.counters["processes"] = static_cast<double>(testing::Crowd::processesOnMachine());
}
BENCHMARK(BM_KillRunTree)->Arg(200)->Arg(8000)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
}  // namespace dorvik::bench
#endif
