#pragma once
// Ends the process by the signal that stopped it, so the parent sees the signal rather than an
// ordinary exit.

namespace dorvik {

// Restores the default action of `sig`, unblocks it on this thread and raises it; exits with
// 128 + sig should the signal not end the process.
[[noreturn]] void dieOfSignal(int sig);

}  // namespace dorvik
