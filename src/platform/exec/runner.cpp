#include "platform/exec/runner.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "platform/exec/child_registry.hpp"
#include "platform/exec/lookup_cache.hpp"
#include "platform/exec/orphans.hpp"
#include "platform/exec/run_program.hpp"

namespace dorvik::exec {
namespace {

// How long quitting waits for the killed tools to be reaped. A tool holding gigabytes takes a
// moment to give them back; one stuck in the kernel is not waited for.
constexpr std::chrono::milliseconds kQuitPatience{2000};

std::string_view currentSearchPath() {
  const char* path = std::getenv("PATH");
  return path ? std::string_view(path) : std::string_view();
}

CmdOutput notFound(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return {"", Error("exec: \"" + name + "\": not an executable file")};
  }
  return {"", Error("exec: \"" + name + "\": executable file not found in $PATH")};
}

// The errors of an exec whose file is no longer where it was found, or no longer runnable.
bool staleStart(int err) { return err == ENOENT || err == ENOTDIR || err == EACCES; }

// Every call resolves, spawns and reaps on the caller's thread; the only state shared between
// the collection tasks is the lookup cache, which guards itself.
class SystemRunner final : public Runner {
 public:
  explicit SystemRunner(SpawnMethod method) : method_(method) {}

  CmdOutput runCmd(const Context& ctx, const std::string& name, const std::vector<std::string>& args) override {
    const std::string_view searchPath = currentSearchPath();
    LookupCache::Found found = lookups_.find(name, searchPath, LookupCache::Clock::now());
    if (!found.path) return notFound(name);
    int startError = 0;
    CmdOutput result = runProgram(*found.path, name, args, ctx.deadline, kMaxCapturedOutput, method_, &startError);
    if (found.fresh || !staleStart(startError)) return result;
    // A remembered path that went stale: what a run without the cache would have done.
    lookups_.forget(name, searchPath);
    found = lookups_.find(name, searchPath, LookupCache::Clock::now());
    if (!found.path) return notFound(name);
    return runProgram(*found.path, name, args, ctx.deadline, kMaxCapturedOutput, method_);
  }

  bool commandExists(const std::string& name) override {
    return lookups_.find(name, currentSearchPath(), LookupCache::Clock::now()).path.has_value();
  }

 private:
  const SpawnMethod method_;
  LookupCache lookups_;
};

}  // namespace

Runner& systemRunner() { return systemRunner(kDefaultSpawnMethod); }

Runner& systemRunner(SpawnMethod method) {
  static SystemRunner posixSpawnRunner(SpawnMethod::posixSpawn);
#if defined(DORVIK_CLONE_SPAWN)
  static SystemRunner cloneRunner(SpawnMethod::clone);
  if (method == SpawnMethod::clone) return cloneRunner;
#else
  (void)method;
#endif
  return posixSpawnRunner;
}

void terminateRunningChildren() {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &ignore, nullptr);
  const auto until = std::chrono::steady_clock::now() + kQuitPatience;
  childRegistry().killAll(kQuitPatience);
  // What the runs left behind goes too, whichever run it came from.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  endLeftovers(0, std::max(left, std::chrono::milliseconds(100)));
}

}  // namespace dorvik::exec
