#pragma once
// Running the host's command-line tools. The probes reach tools only through a Runner,
// so tests replace it with a table of canned outputs.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/exec/spawn.hpp"

namespace dorvik::exec {

// The caller's deadline, or none (the call then waits as long as the program runs).
struct Context {
  std::optional<std::chrono::steady_clock::time_point> deadline;

  static Context none() { return {}; }
  static Context withTimeout(std::chrono::milliseconds span) {
    return Context{std::chrono::steady_clock::now() + span};
  }
};

struct CmdOutput {
  std::string out;  // standard output, whole and untrimmed; empty on any failure
  MaybeError err;
  // The start of what the program wrote to standard error, kept only when it ran and exited
  // with a non-zero status: how a tool says that it refuses. Never shown.
  std::string errOut = {};
};

class Runner {
 public:
  virtual ~Runner() = default;
  // Runs `name` (found on PATH, never through a shell) with `args`. A failure to start,
  // a non-zero exit or a kill at the deadline is an error with empty output.
  virtual CmdOutput runCmd(const Context& ctx, const std::string& name, const std::vector<std::string>& args) = 0;
  // Whether an executable file named `name` is in a directory of PATH. Never fails.
  virtual bool commandExists(const std::string& name) = 0;
};

// The real runner: programs found on PATH (where each was found is remembered for a few
// seconds), started in a process group of their own, killed at the deadline with everything
// they started, always reaped.
// Started the build's default way, or the given one.
Runner& systemRunner();
Runner& systemRunner(SpawnMethod method);

// Quitting: no tool starts from now on, the tree of every tool still running is killed, and
// the runs are given a moment to reap them, so that quitting in the middle of a cycle leaves
// nothing of ours running. The terminating signals are ignored from here on: a second SIGTERM
// must not cut this short (the process is leaving anyway). Safe to call from any thread, at
// exit.
void terminateRunningChildren();

}  // namespace dorvik::exec
