#include "platform/exec/run_tree.hpp"

#include <signal.h>

#if defined(__linux__)
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#endif

namespace dorvik::exec {

#if defined(__linux__)
namespace {

// A second look at every member finds what was forked before the stop took hold; a tree that
// keeps growing past this many looks is killed with what was found (the rest comes to us).
constexpr int kMaxWalks = 8;

}  // namespace

void KilledTree::awaitExit(std::chrono::milliseconds patience) const {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (const proc::Handle& member : members) {
    if (!member.pinned()) continue;
    pollfd fd{member.fd(), POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      const int rc = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (rc >= 0 || errno != EINTR) break;
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

KilledTree killRunTree(pid_t root) {
  ::kill(-root, SIGSTOP);
  ::kill(root, SIGSTOP);  // the root, should it have left its group
  std::vector<pid_t> parents{root};  // parents before their children
  KilledTree killed;
  std::vector<proc::Handle>& members = killed.members;  // parents[i + 1] is members[i]
  std::unordered_set<pid_t> known{root};
  for (int walk = 0; walk < kMaxWalks && proc::numbersOurs(); ++walk) {
    bool grew = false;
    for (std::size_t i = 0; i < parents.size(); ++i) {
      const pid_t parent = parents[i];
      for (pid_t child : proc::childrenOf(parent)) {
        if (known.count(child)) continue;
        std::optional<proc::Handle> handle = proc::childHandle(child, parent);
        if (!handle) continue;
        handle->signal(SIGSTOP);
        known.insert(child);
        parents.push_back(child);
        members.push_back(std::move(*handle));
        grew = true;
      }
    }
    if (!grew) break;
  }
  // From the leaves up: where a member is held by its id alone, its parent, stopped, still
  // holds it.
  for (auto it = members.rbegin(); it != members.rend(); ++it) it->signal(SIGKILL);
  ::kill(-root, SIGKILL);
  ::kill(root, SIGKILL);
  return killed;
}

#else

void KilledTree::awaitExit(std::chrono::milliseconds) const {}

KilledTree killRunTree(pid_t root) {
  ::kill(-root, SIGKILL);
  ::kill(root, SIGKILL);  // the root, should it have left its group
  return {};
}

#endif

}  // namespace dorvik::exec
