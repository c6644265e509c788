#include "platform/exec/child_registry.hpp"

#include "platform/exec/run_tree.hpp"

namespace dorvik::exec {

std::optional<ChildRegistry::Start> ChildRegistry::beginStart() {
  Start start(gate_);
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return std::nullopt;
  return start;
}

void ChildRegistry::add(pid_t pid) {
  std::lock_guard<std::mutex> lock(mu_);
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
  for (pid_t pid : running_) killRunTree(pid);
  allReaped_.wait_for(lock, patience, [this] { return unreaped_.empty(); });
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
