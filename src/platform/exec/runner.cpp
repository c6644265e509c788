#include "platform/exec/runner.hpp"

#include "platform/exec/child_registry.hpp"
#include "platform/exec/lookpath.hpp"
#include "platform/exec/orphans.hpp"
#include "platform/exec/run_program.hpp"

namespace dorvik::exec {
namespace {

// Holds no state of its own: every call resolves, spawns and reaps on the caller's thread,
// so the collection tasks can share it freely.
class SystemRunner final : public Runner {
 public:
  CmdOutput runCmd(const Context& ctx, const std::string& name,
                   const std::vector<std::string>& args) override {
    std::optional<std::string> path = findOnPath(name);
    if (!path) {
      if (name.find('/') != std::string::npos) {
        return {"", Error("exec: \"" + name + "\": not an executable file")};
      }
      return {"", Error("exec: \"" + name + "\": executable file not found in $PATH")};
    }
    return runProgram(*path, name, args, ctx.deadline);
  }

  bool commandExists(const std::string& name) override { return findOnPath(name).has_value(); }
};

}  // namespace

Runner& systemRunner() {
  static SystemRunner runner;
  return runner;
}

void terminateRunningChildren() { childRegistry().killAll(); }

bool adoptOrphanedDescendants() {
  if (!makeChildSubreaper()) return false;
  childRegistry().adoptOrphans();
  return true;
}

}  // namespace dorvik::exec
