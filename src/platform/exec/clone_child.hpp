#pragma once
// What the child of our clone runs between the clone and the exec. Until it execs it shares
// our memory and the calling thread's TLS, on a buffer of that thread's stack while the thread
// waits (CLONE_VFORK). It may therefore only make raw system calls: nothing that takes a lock,
// allocates, sets errno, goes through the PLT or is instrumented by a sanitizer or a coverage
// build, whose bookkeeping would be ours. Its code sits in a section of its own, which the
// build checks in every configuration for any call out of it (cmake/check-child-code).
#include "platform/exec/spawn.hpp"

#if defined(DORVIK_CLONE_SPAWN)

#include <cstdint>

namespace dorvik::exec::clone_child {

// The kernel's struct sigaction (handler, flags, restorer, mask) on both architectures; all
// zero is SIG_DFL with no flags. Its mask, like the one rt_sigprocmask takes, is 64 bits.
struct KernelSigaction {
  std::uint64_t words[4] = {0, 0, 0, 0};
};
inline constexpr long kKernelSigsetSize = sizeof(std::uint64_t);

// The child's whole world: set up by the parent, read by the child, and `err` written back.
struct Args {
  const SpawnRequest* request;
  const KernelSigaction* defaultAction;
  const std::uint64_t* emptyMask;
  long parentPid;  // the process the child must not outlive
  int err;
};

// The clone's entry: sets the child up and execs; on failure reports the errno in `err`
// and exits 127.
int childMain(void* args);

// A system call with up to four arguments; the result, or -errno. No errno, no PLT, no
// instrumentation: the parent uses it too where a libc wrapper would be intercepted.
long rawSyscall(long number, long a = 0, long b = 0, long c = 0, long d = 0);

}  // namespace dorvik::exec::clone_child

#endif
