#pragma once
// Signal handling for a run. Process-wide by nature: one run at a time installs it.
//
// SIGWINCH and the first SIGINT, SIGTERM, SIGHUP or SIGQUIT only write their number to the
// wake pipe, so the event loop ends in order and the terminal is restored by the normal path; a
// later terminating signal is ignored, so it cannot cut short what the program does on its way
// out (ending its tools). A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) restores the
// terminal at once from the handler with async-signal-safe calls and dies of it.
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
// Puts the saved handlers back; with `leaveTerminatingIgnored`, SIGINT, SIGTERM, SIGHUP, SIGQUIT
// are ignored instead, for a process about to die of one of them.
void uninstall(bool leaveTerminatingIgnored = false);
// While armed, the handlers restore the terminal before dying.
void arm();
void disarm();
// A terminating signal that a handler noticed, or 0; clears it.
int takePendingSignal();
// The same, without clearing it.
int pendingSignal();

}  // namespace dorvik::tui::signals
