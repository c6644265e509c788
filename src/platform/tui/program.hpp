#pragma once
// Running a model on the terminal: raw mode, the screen, input, timers and signals.
//
// The terminal is the one on standard input and standard output, and both must be one:
// a run whose input or output is redirected fails at once with the reason, rather than
// reaching around the redirection to /dev/tty.
#include <unistd.h>
#include <functional>
#include <memory>

#include "platform/error.hpp"
#include "platform/tui/input_wait.hpp"
#include "platform/tui/model.hpp"

namespace dorvik::tui {

struct ProgramOptions {
  // The whole run on the alternate screen; the normal screen is back afterwards.
  bool altScreen = true;
  int inputFd = STDIN_FILENO;
  int outputFd = STDOUT_FILENO;
  InputWaitMethod inputWait = kDefaultInputWait;
  // When a signal ends the run: called after the terminal is restored, right before the
  // process dies of that signal.
  std::function<void()> beforeSignalExit;
};

class Program {
 public:
  explicit Program(std::unique_ptr<Model> model, ProgramOptions options = {});

  // Calls Init, then Update for every message and draws the view, until a quit command
  // or QuitMsg (no error) or a failure (the error). One run at a time per process. The
  // terminal is restored on every way out, a terminating signal included: the process then
  // dies of that signal once the terminal is back.
  MaybeError Run();

  Model& model() { return *model_; }

 private:
  std::unique_ptr<Model> model_;
  ProgramOptions options_;
};

}  // namespace dorvik::tui
