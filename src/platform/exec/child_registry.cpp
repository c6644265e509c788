#include "platform/exec/child_registry.hpp"

#include <signal.h>

namespace dorvik::exec {

bool ChildRegistry::add(pid_t pgid) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return false;
  groups_.insert(pgid);
  return true;
}

void ChildRegistry::remove(pid_t pgid) {
  std::lock_guard<std::mutex> lock(mu_);
  groups_.erase(pgid);
}

void ChildRegistry::killAll() {
  std::lock_guard<std::mutex> lock(mu_);
  stopping_ = true;
  for (pid_t pgid : groups_) {
    ::kill(-pgid, SIGKILL);
    ::kill(pgid, SIGKILL);  // the leader, should it have left its group
  }
}

bool ChildRegistry::stopping() {
  std::lock_guard<std::mutex> lock(mu_);
  return stopping_;
}

ChildRegistry& childRegistry() {
  static ChildRegistry registry;
  return registry;
}

}  // namespace dorvik::exec
