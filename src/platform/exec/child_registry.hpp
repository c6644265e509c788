#pragma once
// The children of the runner: the tools of the runs still going, so that quitting can end
// them all, and, where we are the reaper of our runs' orphans, the children we had before any
// run (inherited through exec), so that they and theirs are told from what a run left behind.
// The only process-wide state of the runner.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <vector>

namespace dorvik::exec {

// A child that was not started as a tool, as the registry sees it.
struct StrayChild {
  pid_t pid = 0;
  bool dead = false;  // exited, waiting to be reaped
};

class ChildRegistry {
 public:
  using Start = std::shared_lock<std::shared_mutex>;
  // Held by a run from before its spawn until add(): quitting waits for the starts under
  // way, so none of them is missed. Nothing once quitting has begun: no tool starts then.
  std::optional<Start> beginStart();
  // Records a new child, while its Start is held. It is the caller's to reap.
  void add(pid_t pid);
  // Forgets a child; called before it is reaped, so the tree of a child that the system may
  // already have handed to someone else is never killed. Waits while quitting is ending the
  // runs.
  void remove(pid_t pid);
  // The caller has reaped its child (or given up on it).
  void reaped(pid_t pid);
  // Quitting: no tool starts from now on, the tree of every run still going is killed, and
  // the runs are given up to `patience` to reap their tools. Once, at exit.
  void killAll(std::chrono::milliseconds patience);
  bool stopping();

  // We are the reaper of our runs' orphans, and `inherited` are the children we had then:
  // neither they nor what they start is ever taken for a run's leftover.
  void becomeReaper(const std::vector<pid_t>& inherited);
  bool reaper();
  // Our children that are not tools, each with whether it is a run's leftover: what a run
  // left behind is (or, dead, its remains are) ours to end and reap; a foreign child (one we
  // inherited, or one in an inherited child's group or session) is only reaped once dead. A
  // child in the group of a tool still running is left to that run. Taken with no start under
  // way, so a tool just started is never among them.
  struct Strays {
    std::vector<StrayChild> leftovers;
    std::vector<pid_t> deadForeign;
  };
  Strays strays();
  // One sweep of the leftovers at a time: a pid is reaped by the sweep that found it.
  std::mutex& sweepMutex() { return sweep_; }

 private:
  bool foreign(pid_t pid, pid_t pgid, pid_t sid) const;

  std::shared_mutex gate_;  // taken before mu_, never after it
  std::mutex mu_;
  std::mutex sweep_;  // taken before gate_, never after it
  std::condition_variable allReaped_;
  std::set<pid_t> running_;  // added, not yet removed
  std::multiset<pid_t> unreaped_;  // a pid may be handed out again before its old run says reaped()
  bool stopping_ = false;

  bool reaper_ = false;
  std::set<pid_t> inherited_;
  std::set<pid_t> foreignGroups_;
  std::set<pid_t> foreignSessions_;
};

ChildRegistry& childRegistry();

}  // namespace dorvik::exec
