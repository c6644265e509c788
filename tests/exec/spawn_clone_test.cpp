// The clone path where the kernel, or a container's seccomp filter, refuses CLONE_PIDFD or
// the clone itself: runs go on without a pidfd (watching the child the slow way), or through
// posix_spawn, and the step down is taken once. A filter plays the kernel, in a process of its
// own.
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
#include <string>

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

// What a filter refuses: clone(2) when its flags hold `flag`, with `err`.
struct Refusal {
  const char* name;
  unsigned flag;
  int err;
  CloneStart expected;  // how the clone path starts children afterwards
};

// clone(2) with `refusal.flag` among its flags fails with `refusal.err` for this thread and
// what it starts. Threads (clone3 in this C library) and posix_spawn's own clone3 pass.
bool refuse(const Refusal& refusal) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The flags, the first argument; its low half on these little-endian machines.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, refusal.flag, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(refusal.err)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int runsDespite(const Refusal& refusal) {
  if (!refuse(refusal)) return 10;
  // The filter bites: unfiltered, the kernel would fail this on the bad pidfd address, with
  // EFAULT and before any child exists.
  if (::syscall(SYS_clone, refusal.flag | CLONE_PIDFD | SIGCHLD, 0, reinterpret_cast<int*>(1), 0, 0) != -1 ||
      errno != refusal.err) {
    return 16;
  }
  Runner& runner = systemRunner(SpawnMethod::clone);
  for (int i = 0; i < 3; ++i) {
    CmdOutput r = runner.runCmd(Context::withTimeout(10s), "echo", {"ok"});
    if (r.err || r.out != "ok\n") return 11;
  }
  if (cloneStartInUse() != refusal.expected) return 17;
  // stdout closed first: the exit is found by looking at the child, or through the pidfd.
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

class CloneRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(CloneRefused, RunsGoOnTheNextWayAndKeepToIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(runsDespite(GetParam())), ::testing::ExitedWithCode(0), "");
}

// An old kernel refuses the pidfd flag with EINVAL; a container's filter refuses with EPERM or
// ENOSYS, the pidfd or the clone with CLONE_VFORK itself.
INSTANTIATE_TEST_SUITE_P(Filters, CloneRefused,
                         ::testing::Values(Refusal{"PidfdInvalid", CLONE_PIDFD, EINVAL, CloneStart::withoutPidfd},
                                           Refusal{"PidfdNotPermitted", CLONE_PIDFD, EPERM, CloneStart::withoutPidfd},
                                           Refusal{"PidfdNotImplemented", CLONE_PIDFD, ENOSYS,
                                                   CloneStart::withoutPidfd},
                                           Refusal{"CloneNotPermitted", CLONE_VFORK, EPERM, CloneStart::posixSpawn},
                                           Refusal{"CloneNotImplemented", CLONE_VFORK, ENOSYS, CloneStart::posixSpawn}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvik::exec

#endif
