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

class ChildRegistry {
 public:
  using Start = std::shared_lock<std::shared_mutex>;
  // Held by a run from before its spawn until add(): quitting waits for the starts under
  // way, so none of them is missed. Nothing once quitting has begun: no tool starts then.
  std::optional<Start> beginStart();
  // Records a new child, while its Start is held. It is the caller's to reap. `since`: a time
  // (proc::ticksNow) taken before it was started.
  void add(pid_t pid, unsigned long long since = 0);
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
  // Our children that are not tools, for the end of the run of `tool` (0 for none): a foreign
  // child (one we inherited, or one in an inherited child's group or session) is only reaped
  // once dead, as is any dead child. One alive is a leftover of some run, but nothing in the
  // kernel says which once its parent is gone: it is this run's when it is in the tool's group,
  // and anyone's once no run is going (then the last run of a cycle ends what every run of it
  // left behind) or once quitting has begun, if it started no earlier than the earliest run
  // since the last such moment (what an inherited child started between the cycles is never
  // taken). Never one in the group of a tool still running.
  // Taken with no start under way, so a tool just started is never among them.
  struct Strays {
    std::vector<pid_t> leftovers;  // alive, to be ended
    std::vector<pid_t> dead;  // to be reaped
  };
  Strays strays(pid_t tool);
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
  // When the earliest of the tools started since the last moment with no run going was
  // started; 0 for none. Every start it covers began after that moment (strays() shuts the gate
  // on the starts under way).
  unsigned long long firstStartSinceQuiet_ = 0;
  std::set<pid_t> inherited_;
  std::set<pid_t> foreignGroups_;
  std::set<pid_t> foreignSessions_;
};

ChildRegistry& childRegistry();

}  // namespace dorvik::exec
