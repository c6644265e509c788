#pragma once
// Killing one run: its tool, the tool's process group, and on Linux every process that
// descends from the tool, whatever group or session it moved to. Nothing else: a process
// outside the tool's tree is never signalled.
#include <sys/types.h>

namespace dorvik::exec {

// Kills the tree of `tool`, a child of this process that has not been reaped (so neither its
// process id nor its group id can have been handed to another process). Linux: the tool's
// group is stopped first, then each of its descendants from the top down, each signalled only
// while its parent is stopped, so it cannot have been reaped and its process id handed on;
// then they are killed from the leaves up. Elsewhere: the group and the tool.
void killRunTree(pid_t tool);

}  // namespace dorvik::exec
