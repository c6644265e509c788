#pragma once
// Start-up for a program that runs tools: the signal state the runner and the terminal runtime
// rely on, whatever the process that started us left behind. Exec keeps an ignored signal
// ignored and a blocked one blocked: SIGCHLD ignored (a daemon, a nohup-style wrapper, a
// Python parent) has the kernel reap our tools before we can, and every run ends in "wait: no
// child processes"; a blocked SIGTERM or SIGWINCH never reaches the terminal runtime.
#include "platform/error.hpp"

namespace dorvik::exec {

// SIGCHLD back to its default action, and no signal blocked in the calling thread. Call it
// first in main, before any thread is started (threads inherit the mask). SIGPIPE is left as
// it was: nothing here writes to a pipe whose reader may go but the snapshot's standard
// output, where an inherited SIG_IGN only turns the signal into a write error that is
// reported.
MaybeError resetInheritedSignals();

}  // namespace dorvik::exec
