#pragma once
// The process groups of the children the runner is still waiting for, so that quitting can
// kill them all. The only process-wide state of the runner.
#include <sys/types.h>

#include <mutex>
#include <set>

namespace dorvik::exec {

class ChildRegistry {
 public:
  // Records a live group. False once quitting has begun: the caller must then kill the
  // group itself, since killAll may already have run.
  bool add(pid_t pgid);
  // Forgets a group; called before the child is reaped, so a killAll can never hit a
  // process id that the system has already handed to someone else.
  void remove(pid_t pgid);
  // Kills every recorded group and refuses new ones from then on.
  void killAll();
  bool stopping();

 private:
  std::mutex mu_;
  std::set<pid_t> groups_;
  bool stopping_ = false;
};

ChildRegistry& childRegistry();

}  // namespace dorvik::exec
