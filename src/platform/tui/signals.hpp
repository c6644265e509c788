#pragma once
// Signal handling for a run. Process-wide by nature: one run at a time installs it.
//
// SIGWINCH and the first SIGINT, SIGTERM or SIGHUP only write their number to the wake pipe,
// so the event loop ends in order and the terminal is restored by the normal path. A second
// terminating signal, and a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT),
// restore the terminal at once from the handler with async-signal-safe calls and die of it.
#include <termios.h>

#include <string_view>

#include "platform/error.hpp"

namespace dorvik::tui::signals {

struct Restore {
  int inputFd = -1;
  int outputFd = -1;
  termios saved{};
  std::string_view sequence;  // must outlive the installation
};

// Saves the current handlers and installs ours.
MaybeError install(const Restore& restore, int wakeFd);
// Puts the saved handlers back.
void uninstall();
// While armed, the handlers restore the terminal before dying.
void arm();
void disarm();
// A terminating signal that a handler noticed, or 0; clears it.
int takePendingSignal();

}  // namespace dorvik::tui::signals
