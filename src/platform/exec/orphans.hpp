#pragma once
// The reaper of our runs' orphans. On Linux this process is a child subreaper: whatever a run
// leaves behind when its parent dies (a tool's background child when the tool exits, a daemon
// that double-forked, the children of a killed member) comes back to us rather than to init, so
// it is still our child when we end it: killed and reaped by its pid, which cannot be handed to
// another process before we reap it. As process 1 of a PID namespace every orphan comes to us
// anyway, and every child that dies is reaped. Elsewhere (macOS has no subreaper) nothing is
// done: what a tool left outside its group is not ours to find.
#include <sys/types.h>

#include <chrono>

#include "platform/error.hpp"

namespace dorvik::exec {

// Start-up, before any thread and before any tool: makes this process the reaper of its runs'
// orphans and records the children it already has (a wrapper's `sleep 1000 & exec prog`), so
// that neither they nor what they start is ever signalled.
MaybeError becomeReaperOfRuns();

// Ends what the runs left behind, at the end of the run of `tool` (0 at quitting): each child of
// ours that is a leftover of that run, or of any run once none is going (ChildRegistry::strays
// says which), has its tree killed and is reaped, and every dead child that is not a tool is
// reaped. Waits up to `patience` for the killed ones to die; one that does not (stuck in the
// kernel) is left for the next call. Does nothing unless we are a reaper.
void endLeftovers(pid_t tool, std::chrono::milliseconds patience);

}  // namespace dorvik::exec
