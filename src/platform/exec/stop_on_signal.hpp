#pragma once
// For a program without a terminal runtime of its own. The tools run in process groups of
// their own, out of reach of the terminal's ctrl+c, so a SIGINT, SIGTERM, SIGHUP or SIGQUIT must kill
// them before the program goes.
#include <functional>

#include "platform/error.hpp"

namespace dorvik::exec {

// Both block the four signals in the calling thread, and so in every thread it starts from
// then on (the tools start with none blocked), and start one thread that waits for them and
// kills the running tools' process groups. Call either before any other thread is started.

// The program then ends by that same signal, as the shell expects of a command.
MaybeError stopChildrenOnSignal();

// For a service (SIGTERM is how a service manager stops it): the program then exits with the
// status `statusFor` gives for the signal, called on the waiting thread once the tools are gone.
MaybeError exitOnSignal(std::function<int(int signal)> statusFor);

}  // namespace dorvik::exec
