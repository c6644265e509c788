#pragma once
// Starting one child for a run: own process group, stdin from /dev/null, stdout and stderr to
// the given pipe ends, every signal's disposition back to default and an empty signal mask,
// then exec. Two ways, chosen at build time: posix_spawn everywhere, and on Linux with glibc
// (x86_64, aarch64) a clone of our own that shares our memory until the exec, on a stack of a few
// pages on the caller's own stack, and hands back a pidfd. The clone's child also dies with
// us (a parent-death signal) and is the reaper of its own orphans (a child subreaper), so the
// tool's whole tree stays below it while it runs.
#include <sys/types.h>

#include <array>

#include "platform/unique_fd.hpp"

// <sys/types.h> above has told which C library this is. The clone path calls glibc's own clone
// entry (see spawn_clone.cpp), and knows these kernels' system call conventions and sigaction
// layout; elsewhere (musl, Bionic, another architecture) posix_spawn alone.
#if defined(__linux__) && defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))
#define DORVIK_CLONE_SPAWN 1
#endif

namespace dorvik::exec {

enum class SpawnMethod { posixSpawn, clone };

#if defined(DORVIK_CLONE_SPAWN)
inline constexpr SpawnMethod kDefaultSpawnMethod = SpawnMethod::clone;
inline constexpr std::array kSpawnMethods{SpawnMethod::posixSpawn, SpawnMethod::clone};
#else
inline constexpr SpawnMethod kDefaultSpawnMethod = SpawnMethod::posixSpawn;
inline constexpr std::array kSpawnMethods{SpawnMethod::posixSpawn};
#endif

const char* spawnMethodName(SpawnMethod method);

struct SpawnRequest {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  // Close-on-exec pipe ends above 2. The clone path takes them non-blocking and makes the
  // child's copies blocking; posix_spawn takes them blocking.
  int stdoutFd = -1;
  int stderrFd = -1;
};

struct Spawned {
  pid_t pid = -1;
  UniqueFd pidfd;  // readable once the child has exited; not every method or kernel gives one
  int err = 0;     // why the child could not be started or could not exec; then no pid
};

// Starts the child. Where its exec fails, the child has already been reaped.
Spawned spawnChild(SpawnMethod method, const SpawnRequest& request);

Spawned spawnWithPosixSpawn(const SpawnRequest& request);
#if defined(DORVIK_CLONE_SPAWN)
Spawned spawnWithClone(const SpawnRequest& request);

// How the clone path starts a child now. It begins with a pidfd; where the kernel or a
// seccomp filter refuses CLONE_PIDFD it goes on without one, and where it refuses the clone
// itself, with posix_spawn: each step once, for the rest of the run.
enum class CloneStart { withPidfd, withoutPidfd, posixSpawn };
CloneStart cloneStartInUse();
#endif

}  // namespace dorvik::exec
