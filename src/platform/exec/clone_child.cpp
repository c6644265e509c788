#include "platform/exec/clone_child.hpp"

#if defined(DORVIK_CLONE_SPAWN)

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>

// Code the child runs: never instrumented (clang honours disable_sanitizer_instrumentation for
// the sanitizers' function entry and exit hooks and no_sanitize("coverage") for the coverage
// callbacks; gcc's no_sanitize covers what it instruments), never inlined into code that is,
// and kept in a section of its own so the build can look at exactly this code.
#if defined(__clang__)
#define DORVIK_CHILD_CODE                                                                                      \
  __attribute__((disable_sanitizer_instrumentation, no_sanitize("address", "thread", "undefined", "coverage"), \
                 no_stack_protector, noinline, section(".text.dorvik_child")))
#else
#define DORVIK_CHILD_CODE                                                                     \
  __attribute__((no_sanitize("address", "thread", "undefined"), no_stack_protector, noinline, \
                 section(".text.dorvik_child")))
#endif

namespace dorvik::exec::clone_child {
namespace {

constexpr int kLastSignal = 64;

DORVIK_CHILD_CODE long moveFd(long from, long to) {
  if (from == to) return 0;
  return rawSyscall(SYS_dup3, from, to, 0);
}

}  // namespace

#if defined(__x86_64__)
DORVIK_CHILD_CODE long rawSyscall(long number, long a, long b, long c, long d) {
  long result;
  __asm__ __volatile__("mov %5, %%r10\n\tsyscall"
                       : "=a"(result)
                       : "a"(number), "D"(a), "S"(b), "d"(c), "r"(d)
                       : "rcx", "r10", "r11", "memory");
  return result;
}
#elif defined(__aarch64__)
DORVIK_CHILD_CODE long rawSyscall(long number, long a, long b, long c, long d) {
  long result;
  __asm__ __volatile__("mov x8, %1\n\tmov x0, %2\n\tmov x1, %3\n\tmov x2, %4\n\tmov x3, %5\n\tsvc #0\n\tmov %0, x0"
                       : "=r"(result)
                       : "r"(number), "r"(a), "r"(b), "r"(c), "r"(d)
                       : "x0", "x1", "x2", "x3", "x8", "memory");
  return result;
}
#endif

DORVIK_CHILD_CODE int childMain(void* raw) {
  Args* args = static_cast<Args*>(raw);
  const SpawnRequest* req = args->request;
  long rc = rawSyscall(SYS_setpgid, 0, 0);
  // Killed with SIGKILL, the program cannot end its tools; the kernel does it for us. Should
  // the program have died before this took hold, the tool must not start at all.
  if (rc >= 0) rc = rawSyscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  if (rc >= 0 && rawSyscall(SYS_getppid) != args->parentPid) rc = -ESRCH;
  // The tool's own orphaned descendants stay in its tree while it runs, so a kill of the run
  // finds all of them there, and nothing of another run.
  if (rc >= 0) rc = rawSyscall(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1);
  if (rc >= 0) {
    rc = rawSyscall(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/dev/null"), O_RDONLY);
    if (rc >= 0 && rc != 0) {
      const long devNull = rc;
      rc = moveFd(devNull, 0);
      rawSyscall(SYS_close, devNull);
    }
  }
  if (rc >= 0) rc = moveFd(req->stdoutFd, 1);
  if (rc >= 0) rc = moveFd(req->stderrFd, 2);
  // The copies share the pipe ends' open file descriptions: blocking for the tool.
  if (rc >= 0) rc = rawSyscall(SYS_fcntl, 1, F_SETFL, 0);
  if (rc >= 0) rc = rawSyscall(SYS_fcntl, 2, F_SETFL, 0);
#if defined(SYS_close_range)
  // A library of ours may open a descriptor without close-on-exec (the HTTP server's
  // connections): the tool gets the three standard ones and nothing else. A kernel without
  // close_range leaves only those, and ours are all close-on-exec.
  if (rc >= 0) rawSyscall(SYS_close_range, 3, ~0U, 0);
#endif
  if (rc >= 0) {
    // Every signal is blocked (the parent did so before the clone), so none of the parent's
    // handlers can run here before this.
    for (long sig = 1; sig <= kLastSignal; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP) continue;
      rawSyscall(SYS_rt_sigaction, sig, reinterpret_cast<long>(args->defaultAction), 0, kKernelSigsetSize);
    }
    rc = rawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(args->emptyMask), 0, kKernelSigsetSize);
  }
  if (rc >= 0) {
    rc = rawSyscall(SYS_execve, reinterpret_cast<long>(req->path), reinterpret_cast<long>(req->argv),
                    reinterpret_cast<long>(req->envp));
  }
  args->err = rc < 0 ? static_cast<int>(-rc) : EINVAL;
  rawSyscall(SYS_exit, 127);
  return 127;
}

}  // namespace dorvik::exec::clone_child

#endif
