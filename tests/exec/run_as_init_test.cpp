// As process 1 of a PID namespace (a container without an init of its own), every orphan of
// the machine comes to us: what the tools leave, dead or alive, is reaped, so no zombie stays.
// Needs a user and PID namespace of our own, which some machines refuse: skipped there.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "exec_test_util.hpp"
#include "platform/exec/orphans.hpp"
#include "platform/exec/runner.hpp"
#endif

namespace dorvik::exec {
namespace {

#if defined(__linux__)

using namespace std::chrono_literals;

constexpr int kNoNamespace = 77;

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  return static_cast<bool>(f.flush());
}

// Zombies among our children, and children still running.
std::pair<int, int> zombiesAndRunning() {
  int zombies = 0, running = 0;
  for (pid_t pid : dorvik::testing::ownChildren()) {
    const std::string stat = dorvik::testing::readWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') {
      ++zombies;
    } else {
      ++running;
    }
  }
  return {zombies, running};
}

// Process 1 of its namespace, with a /proc of its own: runs tools that leave children behind,
// alive and dead, and counts what stays.
int runAsInit() {
  if (::getpid() != 1) return 20;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    return kNoNamespace;
  }
  if (becomeReaperOfRuns()) return 21;
  Runner& runner = systemRunner();
  for (int cycle = 0; cycle < 5; ++cycle) {
    // A child that dies while its tool still runs and is never waited for; an orphan that
    // lives on; a tool killed at its deadline with a child of its own.
    runner.runCmd(Context::withTimeout(5s), "sh", {"-c", "sh -c 'exit 0' & sleep 0.05; exit 0"});
    runner.runCmd(Context::withTimeout(5s), "sh", {"-c", "(sleep 30 >/dev/null 2>&1 &); exit 0"});
    runner.runCmd(Context::withTimeout(100ms), "sh", {"-c", "sleep 30 & exec sleep 31"});
  }
  // What the last runs killed dies in a moment, or on a loaded machine only after its run's end
  // stopped waiting for it: then it is a zombie for the next run's end to reap, as the next
  // scrape's runs do. Nothing may still run, and that run must leave no zombie.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (zombiesAndRunning().second != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  if (zombiesAndRunning().first != 0) runner.runCmd(Context::withTimeout(10s), "true", {});
  const auto [zombies, running] = zombiesAndRunning();
  if (zombies != 0 || running != 0) {
    std::fprintf(stderr, "%d zombies and %d processes running after the runs\n", zombies, running);
    return 22;
  }
  return 0;
}

// In a child: new user, PID and mount namespaces, then the namespace's first process.
int inNewPidNamespace() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) return kNoNamespace;
  if (!writeFile("/proc/self/setgroups", "deny") ||
      !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return kNoNamespace;
  }
  const pid_t init = ::fork();
  if (init < 0) return 24;
  if (init == 0) std::_Exit(runAsInit());
  int status = 0;
  if (::waitpid(init, &status, 0) != init || !WIFEXITED(status)) return 23;
  return WEXITSTATUS(status);
}

TEST(RunAsInit, NoZombieStaysAfterTheRuns) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) std::_Exit(inNewPidNamespace());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no user and PID namespace of our own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the reason printed above";
}

#endif

}  // namespace
}  // namespace dorvik::exec
