#pragma once
// For a service: SIGTERM (as a service manager stops it), SIGINT and SIGHUP stop the tools
// it started, then end it with an ordinary exit status.
#include "platform/error.hpp"

namespace dorvik::exec {

// Blocks the three signals in the calling thread, and so in every thread it starts from then
// on (the tools start with none blocked), and starts one thread that waits for them, kills
// the running tools' process groups and exits with `status`. Call it before any other
// thread is started.
MaybeError exitOnSignal(int status);

}  // namespace dorvik::exec
