#include "platform/exec/orphans.hpp"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/exec/child_registry.hpp"
#include "platform/exec/run_tree.hpp"

#if defined(__linux__)
#include <sys/prctl.h>

#include "platform/exec/process_tree.hpp"
#endif

namespace dorvik::exec {
namespace {

// Reaps `pid` if it has ended; true once it is gone.
bool reapIfDead(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno == EINTR) continue;
    return got < 0;  // not our child (any more): nothing to wait for
  }
}

}  // namespace

MaybeError becomeReaperOfRuns() {
#if defined(__linux__)
  if (!proc::numbersOurs()) return Error("cannot reap the tools' orphans: /proc belongs to another PID namespace");
  if (::getpid() != 1 && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    return Error("cannot become the reaper of the tools' orphans: " + std::generic_category().message(errno));
  }
  childRegistry().becomeReaper(proc::childrenOfMainThread());
#endif
  return std::nullopt;
}

void endLeftovers(pid_t tool, std::chrono::milliseconds patience) {
  ChildRegistry& registry = childRegistry();
  if (!registry.reaper()) return;
  std::lock_guard<std::mutex> sweep(registry.sweepMutex());
  const auto until = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    const ChildRegistry::Strays strays = registry.strays(tool);
    for (pid_t pid : strays.dead) reapIfDead(pid);
    bool allGone = true;
    for (pid_t pid : strays.leftovers) {
      // Killed again on a later look: harmless, and what it forked meanwhile goes too.
      const KilledTree killed = killRunTree(pid);
      killed.awaitExit(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
      if (!reapIfDead(pid)) allGone = false;
    }
    // Each one reaped may have handed its own children to us: look once more, until a look
    // finds nothing left.
    if (strays.leftovers.empty() || std::chrono::steady_clock::now() >= until) return;
    if (!allGone) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
  }
}

}  // namespace dorvik::exec
