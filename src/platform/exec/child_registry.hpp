#pragma once
// The children of the runner: the process groups of the runs still going, so that quitting
// can kill them all; and, once this process adopts orphans (a child subreaper on Linux), the
// leftovers of tools whose descendants left their group, which the runner kills and reaps.
// The only process-wide state of the runner.
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace dorvik::exec {

class ChildRegistry {
 public:
  // Held by a run from its spawn until add(): a sweep never sees a child that is not yet
  // recorded, so it can tell a run's own child from an orphan.
  std::shared_lock<std::shared_mutex> spawning() { return std::shared_lock<std::shared_mutex>(gate_); }
  // Records a new child and its group. False once quitting has begun: the caller must then
  // kill the group itself, since killAll may already have run. Either way the child counts
  // as the caller's to reap until reaped() is called.
  bool add(pid_t pid);
  // Forgets a group; called before the child is reaped, so a killAll can never hit a
  // process id that the system has already handed to someone else.
  void remove(pid_t pgid);
  // The caller has reaped its child (or given up on it).
  void reaped(pid_t pid);
  // Kills every recorded group and every orphan, and refuses new children from then on.
  void killAll();
  bool stopping();

  // From now on orphaned descendants of the tools are this process's children, and the
  // sweeps below look after them.
  void adoptOrphans();
  // Reaps orphans that have exited; cheap, for after every run. Skipped while another
  // thread is spawning or sweeping: a later run does it.
  void reapExitedOrphans();
  // Kills and reaps every orphan that is not part of a run still going, for after a run
  // was killed: a descendant that left the run's group outlived the group kill.
  void killOrphans();

 private:
  bool isRunsChild(pid_t pid);
  bool isLiveGroup(pid_t pgid);

  std::shared_mutex gate_;  // taken before mu_, never after it
  std::mutex mu_;
  std::set<pid_t> groups_;
  std::multiset<pid_t> owned_;  // a pid may be handed out again before its old run says reaped()
  bool stopping_ = false;
  std::atomic<bool> adopting_{false};
};

ChildRegistry& childRegistry();

}  // namespace dorvik::exec
