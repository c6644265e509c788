#include "platform/exec/child_registry.hpp"

#include <unistd.h>

#include "platform/exec/run_tree.hpp"

#if defined(__linux__)
#include "platform/exec/process_tree.hpp"
#endif

namespace dorvik::exec {

std::optional<ChildRegistry::Start> ChildRegistry::beginStart() {
  Start start(gate_);
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return std::nullopt;
  return start;
}

void ChildRegistry::add(pid_t pid, unsigned long long since) {
  std::lock_guard<std::mutex> lock(mu_);
  // The earliest start, not the first one registered: starts on several threads register in
  // any order, and a run that began earlier leaves what started before the later one began.
  if (firstStartSinceQuiet_ == 0 || since < firstStartSinceQuiet_) firstStartSinceQuiet_ = since;
  running_.insert(pid);
  unreaped_.insert(pid);
}

void ChildRegistry::remove(pid_t pid) {
  std::lock_guard<std::mutex> lock(mu_);
  running_.erase(pid);
}

void ChildRegistry::reaped(pid_t pid) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = unreaped_.find(pid);
  if (it != unreaped_.end()) unreaped_.erase(it);
  if (unreaped_.empty()) allReaped_.notify_all();
}

void ChildRegistry::killAll(std::chrono::milliseconds patience) {
  // Every start under way has registered its child once this is held; later ones see
  // stopping_ and start nothing.
  std::unique_lock<std::shared_mutex> gate(gate_);
  std::unique_lock<std::mutex> lock(mu_);
  stopping_ = true;
  // Under the lock: no run can forget its child, and so reap it, while its tree is killed.
  // Killing waits on no one, so a member that cannot be stopped costs nothing here.
  for (pid_t pid : running_) killRunTree(pid);
  allReaped_.wait_for(lock, patience, [this] { return unreaped_.empty(); });
}

bool ChildRegistry::stopping() {
  std::lock_guard<std::mutex> lock(mu_);
  return stopping_;
}

void ChildRegistry::becomeReaper(const std::vector<pid_t>& inherited) {
  std::lock_guard<std::mutex> lock(mu_);
  reaper_ = true;
  inherited_.insert(inherited.begin(), inherited.end());
#if defined(__linux__)
  // Our own group holds no tool (each has its own), but a wrapper's background job may be in it.
  foreignGroups_.insert(::getpgrp());
  const pid_t ownSession = ::getsid(0);
  for (pid_t pid : inherited) {
    std::optional<proc::Stat> stat = proc::readStat(pid);
    if (!stat) continue;
    foreignGroups_.insert(stat->pgid);
    // Our own session holds every tool: only a session of the inherited child's own tells.
    if (stat->sid != ownSession) foreignSessions_.insert(stat->sid);
  }
#endif
}

bool ChildRegistry::reaper() {
  std::lock_guard<std::mutex> lock(mu_);
  return reaper_;
}

bool ChildRegistry::foreign(pid_t pid, pid_t pgid, pid_t sid) const {
  return inherited_.count(pid) || foreignGroups_.count(pgid) || foreignSessions_.count(sid);
}

ChildRegistry::Strays ChildRegistry::strays(pid_t tool) {
  Strays found;
#if defined(__linux__)
  std::unique_lock<std::shared_mutex> gate(gate_);
  std::lock_guard<std::mutex> lock(mu_);
  for (pid_t pid : proc::childrenOfMainThread()) {
    if (unreaped_.count(pid)) continue;  // a tool: its run reaps it
    std::optional<proc::Stat> stat = proc::readStat(pid);
    if (!stat) continue;
    if (proc::dead(stat->state)) {
      found.dead.push_back(pid);
      continue;
    }
    if (foreign(pid, stat->pgid, stat->sid) || running_.count(stat->pgid)) continue;
    const bool anyRuns =
        (stopping_ || running_.empty()) && firstStartSinceQuiet_ != 0 && stat->started >= firstStartSinceQuiet_;
    if (anyRuns || (tool != 0 && stat->pgid == tool)) found.leftovers.push_back(pid);
  }
  // Nothing any run until now left behind is alive (what is dying is looked at again until it
  // is gone): the next quiet moment looks at what starts from here on.
  if (running_.empty() && found.leftovers.empty()) firstStartSinceQuiet_ = 0;
#else
  (void)tool;  // no reaper of orphans here: nothing is ever found
#endif
  return found;
}

ChildRegistry& childRegistry() {
  static ChildRegistry registry;
  return registry;
}

}  // namespace dorvik::exec
