#pragma once
// For a program without a terminal runtime of its own. The tools run in process groups of
// their own, out of reach of the terminal's ctrl+c, so a SIGINT, SIGTERM or SIGHUP must kill
// them before the program goes; it then ends by that same signal, as the shell expects.
#include "platform/error.hpp"

namespace dorvik::exec {

// Blocks the three signals in the calling thread, and so in every thread it starts from then
// on (the tools start with none blocked), and starts one thread that waits for them. Call it
// before any other thread is started.
MaybeError stopChildrenOnSignal();

}  // namespace dorvik::exec
