#pragma once
// This process's own children as the kernel sees them, and becoming the reaper of orphaned
// descendants. Linux only; elsewhere there are none to list and no way to adopt them.
#include <sys/types.h>

#include <vector>

namespace dorvik::exec {

struct ChildProcess {
  pid_t pid = 0;
  pid_t pgid = 0;
};

// Every process whose parent is this process, with its process group. Reads /proc.
std::vector<ChildProcess> listOwnChildren();

// Makes this process the child subreaper of its descendants. False where that is not
// possible (not Linux, or the kernel refused).
bool makeChildSubreaper();

}  // namespace dorvik::exec
