// Whatever a tool starts ends with its run, at any depth, in any group or session, whether the
// tool was killed or finished by itself: each shape of tool that once left something running
// is run under every spawn method at once, with a crowd of sleeping processes on the machine,
// and none of what it started may be alive once its run is over. As the programs do, the
// process running them is the reaper of its runs' orphans, so this runs in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "exec_test_util.hpp"
#include "platform/exec/orphans.hpp"
#include "platform/exec/runner.hpp"
#include "support/crowd.hpp"

namespace dorvik::exec {
namespace {

#if defined(__linux__) && defined(DORVIK_TOOL_SHAPES)

using namespace std::chrono_literals;
using dorvik::testing::ScratchDir;

struct Shape {
  const char* name;
  // Run as `sh -c SCRIPT READY`: whatever it leaves creates READY, and the tool waits for that.
  std::string script;
  bool hangs;  // runs to its deadline
};

const std::string kWaitReady = "until [ -e \"$0\" ]; do sleep 0.01; done; ";

std::vector<Shape> shapes() {
  const std::string shapesTool = DORVIK_TOOL_SHAPES;
  return {
      {"a descendant two levels down in a session of its own",
       "setsid sh -c 'touch \"$0\"; sleep 1114; :' \"$0\" & " + kWaitReady + "exec sleep 1214", true},
      {"a daemon holding the pipe after its tool exited",
       "setsid sh -c 'touch \"$0\"; sleep 1196; :' \"$0\" & " + kWaitReady + "exit 0", true},
      {"a background child of a tool that exits 0",
       "sh -c 'touch \"$0\"; exec sleep 1101' \"$0\" >/dev/null 2>&1 & " + kWaitReady + "exit 0", false},
      {"a daemon in a session of its own, of a tool that exits 0",
       "setsid sh -c 'touch \"$0\"; sleep 1102; :' \"$0\" >/dev/null 2>&1 & " + kWaitReady + "exit 0", false},
      {"a member that cannot be stopped (a vfork child that never execs)",
       "exec '" + shapesTool + "' vfork-hold \"$0\"", true},
      {"a tool that stops reaping its own orphans", "exec '" + shapesTool + "' clear-subreaper \"$0\"", true},
  };
}

struct Trial {
  SpawnMethod method;
  const Shape* shape;
  std::string mark;
  std::string ready;
  CmdOutput result;
};

// Number of faults found; each is described on stderr.
int runEveryShape(long crowdSize) {
  ScratchDir dir;
  dorvik::testing::Crowd crowd(crowdSize, DORVIK_TOOL_SHAPES);
  if (crowd.size() > 0 && !crowd.ready()) {
    std::fprintf(stderr, "the crowd of %ld sleeping processes did not start\n", crowd.size());
    return 1;
  }
  if (crowd.size() < crowdSize) {
    std::fprintf(stderr, "note: %ld sleeping processes, not %ld: this machine has few process ids free\n", crowd.size(),
                 crowdSize);
  }
  if (MaybeError err = becomeReaperOfRuns()) {
    std::fprintf(stderr, "%s\n", err->text().c_str());
    return 1;
  }

  const std::vector<Shape> table = shapes();
  std::vector<Trial> trials;
  for (SpawnMethod method : kSpawnMethods) {
    for (const Shape& shape : table) {
      const std::string id = std::to_string(::getpid()) + "." + std::to_string(trials.size());
      trials.push_back({method, &shape, "shape." + id, dir.file("ready." + std::to_string(trials.size())), {}});
    }
  }
  // All at once, as the collection tasks run them: one run's end must not take another's tools.
  std::vector<std::thread> threads;
  for (Trial& t : trials) {
    threads.emplace_back([&t] {
      t.result = systemRunner(t.method).runCmd(Context::withTimeout(4s), "env",
                                               {"DORVIK_TEST_MARK=" + t.mark, "sh", "-c", t.shape->script, t.ready});
    });
  }
  for (std::thread& t : threads) t.join();

  std::vector<std::string> marks;
  for (const Trial& t : trials) marks.push_back(t.mark);
  // Killed, a process may take a moment to be gone; one never killed stays.
  const std::map<std::string, std::vector<pid_t>> alive = dorvik::testing::markedAlive(marks, 5s);
  int faults = 0;
  for (Trial& t : trials) {
    const std::string what = std::string(spawnMethodName(t.method)) + ", " + t.shape->name;
    const std::string expected = t.shape->hangs ? "context deadline exceeded" : "<no error>";
    if (dorvik::testing::errorText(t.result) != expected) {
      std::fprintf(stderr, "%s: ended with %s, not %s\n", what.c_str(), dorvik::testing::errorText(t.result).c_str(),
                   expected.c_str());
      ++faults;
    }
    if (::access(t.ready.c_str(), F_OK) != 0) {
      std::fprintf(stderr, "%s: what the tool starts never got going\n", what.c_str());
      ++faults;
    }
    if (auto it = alive.find(t.mark); it != alive.end()) {
      std::fprintf(stderr, "%s: %zu processes outlived the run:", what.c_str(), it->second.size());
      for (pid_t pid : it->second) std::fprintf(stderr, " %d", static_cast<int>(pid));
      std::fprintf(stderr, "\n");
      for (pid_t pid : it->second) ::kill(pid, SIGKILL);
      ++faults;
    }
  }
  // Every process the trials started is dead by now (or killed above, each a fault). One that
  // died only after its run's end had stopped waiting for it (a loaded machine) is a zombie for
  // the next run's end to reap, as the next cycle's runs do in the programs: that run must
  // leave nothing.
  std::set<pid_t> children = dorvik::testing::ownChildren();
  children.erase(crowd.leader());
  if (!children.empty()) {
    systemRunner().runCmd(Context::withTimeout(10s), "true", {});
    children = dorvik::testing::ownChildren();
    children.erase(crowd.leader());
  }
  for (pid_t pid : children) {
    std::fprintf(stderr, "a child left unreaped or running: %s\n",
                 dorvik::testing::readWhole("/proc/" + std::to_string(pid) + "/stat").c_str());
    ++faults;
  }
  return faults;
}

TEST(RunShapes, NothingAToolStartedOutlivesItsRunWithACrowdOnTheMachine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(runEveryShape(8000)), ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace dorvik::exec
