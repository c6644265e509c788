#include "probes/tool_failures.hpp"

#include <algorithm>
#include <string_view>

#include "platform/text.hpp"

namespace dorvik {
namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text::contains(text, w); });
}

}  // namespace

Error toolError(std::string_view tool, const Error& err) { return Error(std::string(tool) + ": " + err.text(), err); }

bool failedLastingly(const exec::CmdOutput& run, LastingFailure kind) {
  // The runner keeps standard error only for a program that ran and exited non-zero, so a
  // deadline, a signal or a failure to start never gets here with a message.
  if (!run.err || run.errOut.empty()) return false;
  const std::string message = text::asciiLower(run.errOut);
  switch (kind) {
    case LastingFailure::refusedArguments:
      // procps: "error: unsupported SysV option" and its usage; BSD and BusyBox tools:
      // "illegal option" or "invalid option", then "usage: ...".
      return text::contains(message, "usage:") ||
             (text::contains(message, "option") &&
              containsAny(message, {"unsupported", "invalid", "illegal", "unknown", "unrecognized"}));
    case LastingFailure::unknownSysctlKey:
      // BSD and macOS: "unknown oid 'name'"; procps reads /proc/sys and says it cannot stat
      // the key's file; BusyBox: "'name' is an unknown key".
      return text::contains(message, "unknown oid") || text::contains(message, "unknown key") ||
             (text::contains(message, "cannot stat /proc/sys/") &&
              text::contains(message, "no such file or directory"));
  }
  return false;
}

exec::CmdOutput ToolFailureMemory::run(Deps& deps, std::chrono::milliseconds deadline, const std::string& name,
                                       const std::vector<std::string>& args, LastingFailure kind) {
  const TimePoint now = deps.clock->now();
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = remembered_.begin(); it != remembered_.end(); ++it) {
      if (it->name != name || it->args != args) continue;
      // A clock set back counts as the period run out, so nothing is remembered for longer.
      if (now >= it->at && now - it->at < ttl) return it->failed;
      remembered_.erase(it);
      break;
    }
  }
  exec::CmdOutput result = deps.runner->runCmd(exec::Context::withTimeout(deadline), name, args);
  if (failedLastingly(result, kind)) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(remembered_, [&](const Remembered& r) { return r.name == name && r.args == args; });
    remembered_.push_back(Remembered{name, args, result, now});
  }
  return result;
}

void ToolFailureMemory::reset() {
  std::lock_guard<std::mutex> lock(mu_);
  remembered_.clear();
}

}  // namespace dorvik
