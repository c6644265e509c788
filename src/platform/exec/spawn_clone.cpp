// Starting a tool with a clone of our own: no child stack mapped and unmapped per start, and a
// pidfd to wait on. What the child runs is in clone_child.cpp.
#include "platform/exec/spawn.hpp"

#if defined(DORVIK_CLONE_SPAWN)

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/exec/clone_child.hpp"

// glibc's own clone entry; the "clone" alias is what ThreadSanitizer intercepts and treats as
// a fork, which would rebuild its state in the memory the child shares with us.
extern "C" int __clone(  // NOLINT(bugprone-reserved-identifier): glibc's own name
    int (*fn)(void*), void* stack, int flags, void* arg, ...);

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

namespace dorvik::exec {
namespace {

using clone_child::rawSyscall;

// Enough for the clone trampoline and childMain, which calls nothing but the system call
// helpers; with every signal blocked, no signal frame lands here either.
constexpr std::size_t kChildStackSize = std::size_t{16} * 1024;

// Lowered for good the first time the kernel (or a seccomp filter in front of it) refuses
// what it was asked: a filter that refuses once refuses every time.
std::atomic<CloneStart> g_cloneStart{CloneStart::withPidfd};

// What a kernel too old for a flag, or a filter that forbids the call, answers.
bool refused(int err) { return err == EINVAL || err == EPERM || err == ENOSYS; }
bool cloneRefused(int err) { return err == EPERM || err == ENOSYS; }

void reapFailedChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The clone path hands over non-blocking pipe ends and makes the child's copies blocking;
// posix_spawn gives the child the very ends it is handed.
Spawned spawnBlockingWithPosixSpawn(const SpawnRequest& request) {
  for (int fd : {request.stdoutFd, request.stderrFd}) ::fcntl(fd, F_SETFL, 0);
  return spawnWithPosixSpawn(request);
}

}  // namespace

CloneStart cloneStartInUse() { return g_cloneStart.load(std::memory_order_relaxed); }

Spawned spawnWithClone(const SpawnRequest& request) {
  if (cloneStartInUse() == CloneStart::posixSpawn) return spawnBlockingWithPosixSpawn(request);

  static const clone_child::KernelSigaction defaultAction;
  static const std::uint64_t emptyMask = 0;
  clone_child::Args args{&request, &defaultAction, &emptyMask, static_cast<long>(::getpid()), 0};
  alignas(64) char stack[kChildStackSize];

  Spawned spawned;
  // No signal may reach the child before it has reset the dispositions: a handler of ours
  // would run in it, on our memory.
  const std::uint64_t all = ~std::uint64_t{0};
  std::uint64_t saved = 0;
  if (long rc = rawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&all),
                           reinterpret_cast<long>(&saved), clone_child::kKernelSigsetSize);
      rc < 0) {
    spawned.err = static_cast<int>(-rc);
    return spawned;
  }
  const int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
  int pidfd = -1;
  int pid = -1;
  int cloneErr = 0;
  if (cloneStartInUse() == CloneStart::withPidfd) {
    pid = __clone(clone_child::childMain, stack + sizeof stack, flags | CLONE_PIDFD, &args, &pidfd);
    cloneErr = pid < 0 ? errno : 0;
    if (pid < 0 && refused(cloneErr)) g_cloneStart.store(CloneStart::withoutPidfd, std::memory_order_relaxed);
  }
  if (pid < 0 && cloneStartInUse() == CloneStart::withoutPidfd) {
    pidfd = -1;
    pid = __clone(clone_child::childMain, stack + sizeof stack, flags, &args);
    cloneErr = pid < 0 ? errno : 0;
    if (pid < 0 && cloneRefused(cloneErr)) g_cloneStart.store(CloneStart::posixSpawn, std::memory_order_relaxed);
  }
  rawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&saved), 0, clone_child::kKernelSigsetSize);

  if (pid < 0) {
    if (cloneStartInUse() == CloneStart::posixSpawn) return spawnBlockingWithPosixSpawn(request);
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
