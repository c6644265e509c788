#pragma once
// Killing one run's tree: a child of ours and every process that descends from it, whatever
// group or session it moved to. Nothing else: a process outside that tree is never signalled.
#include <sys/types.h>

#include <chrono>
#include <vector>

#if defined(__linux__)
#include "platform/exec/process_tree.hpp"
#endif

namespace dorvik::exec {

// The members of a tree just killed, held until they are gone.
class KilledTree {
 public:
  // Waits up to `patience` for every member to have exited: then what is left of each is a
  // zombie that its parent, or we, reap. Returns at once where there are no pidfds.
  void awaitExit(std::chrono::milliseconds patience) const;

#if defined(__linux__)
  std::vector<proc::Handle> members;
#endif
};

// Kills the tree of `root`, a child of this process that has not been reaped (so neither its
// process id nor its group id can have been handed to another process). Linux: the root's group
// and the root are stopped, then its descendants are found from the top down through each one's
// children list, each held by a pidfd taken while it was still the child of the member it was
// listed under and stopped at once; a member that does not stop (a vfork parent, a process in
// an uninterruptible sleep) is walked through all the same. Then all of them are killed. No
// waiting on anyone, and nothing on the machine but the tree is read. A process forked in the
// moment before its parent stopped is not found here; it comes to us when its parent dies (we
// are the reaper of our runs' orphans: see orphans.hpp). Elsewhere: the group and the root.
KilledTree killRunTree(pid_t root);

}  // namespace dorvik::exec
