#pragma once
// The children of the runner: the tools of the runs still going, so that quitting can end
// them all. The only process-wide state of the runner.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

namespace dorvik::exec {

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

 private:
  std::shared_mutex gate_;  // taken before mu_, never after it
  std::mutex mu_;
  std::condition_variable allReaped_;
  std::set<pid_t> running_;  // added, not yet removed
  std::multiset<pid_t> unreaped_;  // a pid may be handed out again before its old run says reaped()
  bool stopping_ = false;
};

ChildRegistry& childRegistry();

}  // namespace dorvik::exec
