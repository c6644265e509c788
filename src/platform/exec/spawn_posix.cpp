#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include "platform/exec/spawn.hpp"

namespace dorvik::exec {
namespace {

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool haveActions = false;
  bool haveAttr = false;

  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (haveActions) posix_spawn_file_actions_destroy(&actions);
    if (haveAttr) posix_spawnattr_destroy(&attr);
  }

  int init(int stdoutFd, int stderrFd) {
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc != 0) return rc;
    haveActions = true;
    if ((rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) != 0) return rc;
    if ((rc = posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1)) != 0) return rc;
    if ((rc = posix_spawn_file_actions_adddup2(&actions, stderrFd, 2)) != 0) return rc;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The three standard descriptors and nothing else, whatever a library left inheritable
    // (macOS gets the same from POSIX_SPAWN_CLOEXEC_DEFAULT below).
    if ((rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3)) != 0) return rc;
#endif

    rc = posix_spawnattr_init(&attr);
    if (rc != 0) return rc;
    haveAttr = true;
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    if ((rc = posix_spawnattr_setflags(&attr, flags)) != 0) return rc;
    if ((rc = posix_spawnattr_setpgroup(&attr, 0)) != 0) return rc;
    // The UI runtime blocks or catches signals; the tool must start with a clean slate.
    sigset_t none;
    sigemptyset(&none);
    if ((rc = posix_spawnattr_setsigmask(&attr, &none)) != 0) return rc;
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    return posix_spawnattr_setsigdefault(&attr, &all);
  }
};

}  // namespace

Spawned spawnWithPosixSpawn(const SpawnRequest& request) {
  Spawned spawned;
  SpawnSetup setup;
  if (int err = setup.init(request.stdoutFd, request.stderrFd); err != 0) {
    spawned.err = err;
    return spawned;
  }
  pid_t pid = -1;
  spawned.err = ::posix_spawn(&pid, request.path, &setup.actions, &setup.attr, request.argv, request.envp);
  if (spawned.err == 0) spawned.pid = pid;
  return spawned;
}

}  // namespace dorvik::exec
