// Which of our children the registry takes for a run's leftovers at a quiet moment. Starts on
// several threads register in any order: a run that began earlier may register after one that
// began later, and what it left must still be taken.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/exec/child_registry.hpp"
#include "platform/exec/process_tree.hpp"
#endif

namespace dorvik::exec {
namespace {

#if defined(__linux__)

// A child of the main thread in a session of its own, as a tool's setsid daemon is once the
// tool is gone; killed and reaped when the scope ends.
class SessionLeader {
 public:
  SessionLeader() {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
    if (pid_ == 0) {
      ::setsid();
      ::syscall(SYS_write, ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char got = 0;
    if (pid_ > 0 && ::read(ready[0], &got, 1) != 1) pid_ = -1;
    ::close(ready[0]);
  }
  ~SessionLeader() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  SessionLeader(const SessionLeader&) = delete;
  SessionLeader& operator=(const SessionLeader&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Two runs of one cycle, under process ids no process has, registered one after the other with
// the start times given; then both end, which makes a quiet moment.
void runTwo(ChildRegistry& registry, unsigned long long firstAdded, unsigned long long secondAdded) {
  const pid_t tools[] = {INT_MAX - 1, INT_MAX - 2};
  const unsigned long long since[] = {firstAdded, secondAdded};
  for (int i = 0; i < 2; ++i) {
    std::optional<ChildRegistry::Start> start = registry.beginStart();
    ASSERT_TRUE(start);
    registry.add(tools[i], since[i]);
  }
  for (pid_t tool : tools) registry.remove(tool);
}

bool taken(const ChildRegistry::Strays& strays, pid_t pid) {
  return std::find(strays.leftovers.begin(), strays.leftovers.end(), pid) != strays.leftovers.end();
}

TEST(ChildRegistry, ALeftoverIsTakenAtTheQuietMomentWhicheverRunRegisteredFirst) {
  SessionLeader leftover;
  ASSERT_GT(leftover.pid(), 0);
  const std::optional<proc::Stat> stat = proc::readStat(leftover.pid());
  ASSERT_TRUE(stat);
  const unsigned long long started = stat->started;
  ASSERT_GT(started, 1u);

  struct Case {
    const char* what;
    unsigned long long firstAdded, secondAdded;
    bool expectTaken;
  };
  const Case cases[] = {
      {"its run began first and registered first", started, started + 1, true},
      {"its run began first but registered after a later one", started + 1, started, true},
      {"it began before either run (an inherited child's daemon)", started + 1, started + 2, false},
  };
  for (const Case& c : cases) {
    ChildRegistry registry;
    registry.becomeReaper({});
    runTwo(registry, c.firstAdded, c.secondAdded);
    EXPECT_EQ(taken(registry.strays(0), leftover.pid()), c.expectTaken) << c.what;
  }
}

#endif

}  // namespace
}  // namespace dorvik::exec
