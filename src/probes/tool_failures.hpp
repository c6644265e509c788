#pragma once
// Tool runs that fail for good on this machine, remembered so that they are not started again
// on every cycle: a tool that refuses its arguments (procps ps given the BSD options) and a
// sysctl key the kernel does not know. A failure of any other kind (a deadline, a signal, a
// transient error) is not remembered, and a run that succeeds never is.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "probes/deps.hpp"

namespace dorvik {

// A tool run's error as a probe reports it, naming the tool ("nvidia-smi: signal: killed"),
// so that a reader of the cycle's error knows where it came from. The run's error is its cause.
Error toolError(std::string_view tool, const Error& err);

// The failure that makes a call fail for as long as the machine stays as it is.
enum class LastingFailure {
  refusedArguments,  // the tool ran, exited non-zero and said it does not take these arguments
  unknownSysctlKey,  // sysctl ran, exited non-zero and said a key is unknown to the kernel
};

// Whether a finished run failed in that way, told by its exit status and its message.
bool failedLastingly(const exec::CmdOutput& run, LastingFailure kind);

class ToolFailureMemory {
 public:
  // As long as the hardware summary is kept: a tool installed meanwhile is seen as late.
  static constexpr std::chrono::seconds ttl{600};

  // runCmd of `name` with `args` under `deadline`, unless this very call failed lastingly
  // (as `kind` says) less than ttl ago: then that failure again, and nothing is started.
  exec::CmdOutput run(Deps& deps, std::chrono::milliseconds deadline, const std::string& name,
                      const std::vector<std::string>& args, LastingFailure kind);

  void reset();

 private:
  struct Remembered {
    std::string name;
    std::vector<std::string> args;
    exec::CmdOutput failed;
    TimePoint at{};
  };

  // Guards the list only, never a run: the CPU, process and thermal tasks share the memory.
  std::mutex mu_;
  std::vector<Remembered> remembered_;
};

}  // namespace dorvik
