#include "platform/exec/child_registry.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/exec/orphans.hpp"

namespace dorvik::exec {
namespace {

// A killed process is gone within moments; one in an uninterruptible sleep is left to a
// later sweep rather than stall the runs waiting to spawn.
constexpr std::chrono::milliseconds kReapPatience{100};
// Each round kills what it finds; the children of those come to us in turn.
constexpr int kSweepRounds = 4;

void killOrphan(const ChildProcess& c) {
  ::kill(c.pid, SIGKILL);
  // One that leads a group of its own (it left the tool's group, or its session) takes that
  // group with it.
  if (c.pgid == c.pid) ::kill(-c.pid, SIGKILL);
}

// Reaps the given children, waiting up to kReapPatience for those still dying.
void reapKilled(std::vector<pid_t> pids) {
  const auto until = std::chrono::steady_clock::now() + kReapPatience;
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    std::vector<pid_t> left;
    for (pid_t pid : pids) {
      int status = 0;
      pid_t got = ::waitpid(pid, &status, WNOHANG);
      if (got == 0 || (got < 0 && errno == EINTR)) left.push_back(pid);
    }
    if (left.empty() || std::chrono::steady_clock::now() >= until) return;
    pids = std::move(left);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

}  // namespace

bool ChildRegistry::add(pid_t pid) {
  std::lock_guard<std::mutex> lock(mu_);
  owned_.insert(pid);
  if (stopping_) return false;
  groups_.insert(pid);
  return true;
}

void ChildRegistry::remove(pid_t pgid) {
  std::lock_guard<std::mutex> lock(mu_);
  groups_.erase(pgid);
}

void ChildRegistry::reaped(pid_t pid) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = owned_.find(pid);
  if (it != owned_.end()) owned_.erase(it);
}

void ChildRegistry::killAll() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (pid_t pgid : groups_) {
      ::kill(-pgid, SIGKILL);
      ::kill(pgid, SIGKILL);  // the leader, should it have left its group
    }
  }
  // Orphans would otherwise pass to init when this process ends, and run on.
  if (!adopting_) return;
  std::unique_lock<std::shared_mutex> gate(gate_);
  for (const ChildProcess& c : listOwnChildren()) {
    if (!isRunsChild(c.pid)) killOrphan(c);
  }
}

bool ChildRegistry::stopping() {
  std::lock_guard<std::mutex> lock(mu_);
  return stopping_;
}

void ChildRegistry::adoptOrphans() { adopting_ = true; }

void ChildRegistry::reapExitedOrphans() {
  if (!adopting_) return;
  std::unique_lock<std::shared_mutex> gate(gate_, std::try_to_lock);
  if (!gate.owns_lock()) return;
  for (;;) {
    // Looks before it reaps: a run's own child is left for its run to reap.
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    if (isRunsChild(info.si_pid)) return;  // whatever exited behind it waits for a later sweep
    int status = 0;
    if (::waitpid(info.si_pid, &status, WNOHANG) != info.si_pid) return;
  }
}

void ChildRegistry::killOrphans() {
  if (!adopting_) return;
  std::unique_lock<std::shared_mutex> gate(gate_);
  for (int round = 0; round < kSweepRounds; ++round) {
    std::vector<pid_t> killed;
    for (const ChildProcess& c : listOwnChildren()) {
      // A run still going owns its child, and the members of its group are its business
      // until its own deadline.
      if (isRunsChild(c.pid) || isLiveGroup(c.pgid)) continue;
      killOrphan(c);
      killed.push_back(c.pid);
    }
    if (killed.empty()) return;
    reapKilled(std::move(killed));
  }
}

bool ChildRegistry::isRunsChild(pid_t pid) {
  std::lock_guard<std::mutex> lock(mu_);
  return owned_.count(pid) > 0;
}

bool ChildRegistry::isLiveGroup(pid_t pgid) {
  std::lock_guard<std::mutex> lock(mu_);
  return groups_.count(pgid) > 0;
}

ChildRegistry& childRegistry() {
  static ChildRegistry registry;
  return registry;
}

}  // namespace dorvik::exec
