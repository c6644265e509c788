// Until it execs, the child shares our memory and the calling thread's TLS, running on a
// buffer of that thread's stack while the thread waits (CLONE_VFORK). It may therefore only
// make raw system calls: nothing that takes a lock, allocates, sets errno, goes through the PLT
// or is intercepted by a sanitizer, whose bookkeeping would be ours. Why it could not exec it
// reports through the memory we share, and exits 127.
#include "platform/exec/spawn.hpp"

#if defined(DORVIK_CLONE_SPAWN)

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

// glibc's own clone entry; the "clone" alias is what ThreadSanitizer intercepts and treats as
// a fork, which would rebuild its state in the memory the child shares with us.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

// Code the child runs: never instrumented, never inlined into code that is.
#define DORVIK_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined"), noinline))

namespace dorvik::exec {
namespace {

// A system call with up to four arguments; the result, or -errno.
#if defined(__x86_64__)
DORVIK_CHILD_CODE long rawSyscall(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  long result;
  __asm__ __volatile__("mov %5, %%r10\n\tsyscall"
                       : "=a"(result)
                       : "a"(number), "D"(a), "S"(b), "d"(c), "r"(d)
                       : "rcx", "r10", "r11", "memory");
  return result;
}
#elif defined(__aarch64__)
DORVIK_CHILD_CODE long rawSyscall(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  long result;
  __asm__ __volatile__(
      "mov x8, %1\n\tmov x0, %2\n\tmov x1, %3\n\tmov x2, %4\n\tmov x3, %5\n\tsvc #0\n\tmov %0, x0"
      : "=r"(result)
      : "r"(number), "r"(a), "r"(b), "r"(c), "r"(d)
      : "x0", "x1", "x2", "x3", "x8", "memory");
  return result;
}
#endif

// The kernel's struct sigaction (handler, flags, restorer, mask) on both architectures; all
// zero is SIG_DFL with no flags. Its mask, like the one rt_sigprocmask takes, is 64 bits.
struct KernelSigaction {
  std::uint64_t words[4] = {0, 0, 0, 0};
};
constexpr long kKernelSigsetSize = sizeof(std::uint64_t);
constexpr int kLastSignal = 64;

// The child's whole world: set up by the parent, read by the child, and `err` written back.
struct ChildArgs {
  const SpawnRequest* request;
  const KernelSigaction* defaultAction;
  const std::uint64_t* emptyMask;
  int err;
};

DORVIK_CHILD_CODE long moveFd(long from, long to) {
  if (from == to) return 0;
  return rawSyscall(SYS_dup3, from, to, 0);
}

DORVIK_CHILD_CODE int childMain(void* raw) {
  ChildArgs* args = static_cast<ChildArgs*>(raw);
  const SpawnRequest* req = args->request;
  long rc = rawSyscall(SYS_setpgid, 0, 0);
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
  if (rc >= 0) {
    // Every signal is blocked (the parent did so before the clone), so none of the parent's
    // handlers can run here before this.
    for (long sig = 1; sig <= kLastSignal; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP) continue;
      rawSyscall(SYS_rt_sigaction, sig, reinterpret_cast<long>(args->defaultAction), 0, kKernelSigsetSize);
    }
    rc = rawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(args->emptyMask), 0,
                    kKernelSigsetSize);
  }
  if (rc >= 0) {
    rc = rawSyscall(SYS_execve, reinterpret_cast<long>(req->path), reinterpret_cast<long>(req->argv),
                    reinterpret_cast<long>(req->envp));
  }
  args->err = rc < 0 ? static_cast<int>(-rc) : EINVAL;
  rawSyscall(SYS_exit, 127);
  return 127;
}

// Enough for the clone trampoline and childMain, which calls nothing but the system call
// helpers above; with every signal blocked, no signal frame lands here either.
constexpr std::size_t kChildStackSize = 16 * 1024;

// Cleared for good once the kernel refuses CLONE_PIDFD.
std::atomic<bool> pidfdAccepted{true};

void reapFailedChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Spawned spawnWithClone(const SpawnRequest& request) {
  static const KernelSigaction defaultAction;
  static const std::uint64_t emptyMask = 0;
  ChildArgs args{&request, &defaultAction, &emptyMask, 0};
  alignas(64) char stack[kChildStackSize];

  Spawned spawned;
  // No signal may reach the child before it has reset the dispositions: a handler of ours
  // would run in it, on our memory.
  const std::uint64_t all = ~std::uint64_t{0};
  std::uint64_t saved = 0;
  if (long rc = rawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&all),
                           reinterpret_cast<long>(&saved), kKernelSigsetSize);
      rc < 0) {
    spawned.err = static_cast<int>(-rc);
    return spawned;
  }
  const int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
  int pidfd = -1;
  int pid = -1;
  int cloneErr = 0;
  if (pidfdAccepted.load(std::memory_order_relaxed)) {
    pid = __clone(childMain, stack + sizeof stack, flags | CLONE_PIDFD, &args, &pidfd);
    cloneErr = pid < 0 ? errno : 0;
    if (pid < 0 && cloneErr == EINVAL) pidfdAccepted.store(false, std::memory_order_relaxed);
  }
  if (pid < 0 && !pidfdAccepted.load(std::memory_order_relaxed)) {
    pidfd = -1;
    pid = __clone(childMain, stack + sizeof stack, flags, &args);
    cloneErr = pid < 0 ? errno : 0;
  }
  rawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&saved), 0, kKernelSigsetSize);

  if (pid < 0) {
    spawned.err = cloneErr;
    return spawned;
  }
  // A kernel older than CLONE_PIDFD ignores the flag and leaves pidfd as it was.
  if (pidfd >= 0) spawned.pidfd.reset(pidfd);
  if (args.err != 0) {
    // CLONE_VFORK: the child has exec'd or exited by now, so its report is complete.
    spawned.err = args.err;
    spawned.pidfd.reset();
    reapFailedChild(pid);
    return spawned;
  }
  spawned.pid = pid;
  return spawned;
}

}  // namespace dorvik::exec

#endif
