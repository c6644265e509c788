// The clone path on a kernel that refuses CLONE_PIDFD: runs go on without a pidfd, watching
// the child the slow way. A seccomp filter plays the old kernel, in a process of its own.
#include <gtest/gtest.h>

#include "platform/exec/spawn.hpp"

#if defined(DORVIK_CLONE_SPAWN)

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>

#include "exec_test_util.hpp"
#include "platform/exec/runner.hpp"

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

namespace dorvik::exec {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#else
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// clone(2) with CLONE_PIDFD fails with EINVAL for this thread and what it starts.
bool refuseClonePidfd() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The flags, the first argument; its low half on these little-endian machines.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_PIDFD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int runsWithoutAPidfd() {
  if (!refuseClonePidfd()) return 10;
  // The filter bites: unfiltered, the kernel would fail this on the bad pidfd address, with
  // EFAULT and before any child exists.
  if (::syscall(SYS_clone, CLONE_PIDFD | SIGCHLD, 0, reinterpret_cast<int*>(1), 0, 0) != -1 || errno != EINVAL) {
    return 16;
  }
  Runner& runner = systemRunner(SpawnMethod::clone);
  for (int i = 0; i < 3; ++i) {
    CmdOutput r = runner.runCmd(Context::withTimeout(10s), "echo", {"ok"});
    if (r.err || r.out != "ok\n") return 11;
  }
  // stdout closed first: the exit is found by looking at the child.
  CmdOutput late = runner.runCmd(Context::withTimeout(10s), "sh", {"-c", "exec >&-; sleep 0.2; exit 3"});
  if (dorvik::testing::errorText(late) != "exit status 3") return 12;
  auto start = SteadyClock::now();
  CmdOutput hung = runner.runCmd(Context::withTimeout(300ms), "sh", {"-c", "exec >&-; sleep 30"});
  if (dorvik::testing::errorText(hung) != "context deadline exceeded") return 13;
  if (SteadyClock::now() - start > 5s) return 14;
  int status = 0;
  if (::waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD) return 15;
  return 0;
}

TEST(CloneSpawn, RunsGoOnWhereTheKernelRefusesAPidfd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(runsWithoutAPidfd()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dorvik::exec

#endif
