#include "platform/exec/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "platform/exec/child_registry.hpp"
#include "platform/exec/unique_fd.hpp"
#include "platform/exec/wait_status.hpp"

extern char** environ;

namespace dorvik::exec {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;

std::string errnoText(int err) {
  std::string text = std::generic_category().message(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// A pipe whose ends are close-on-exec from the start, so a spawn on another thread never
// inherits them, and which never sits on descriptors 0-2 (a dup2 onto itself would keep
// close-on-exec set in the child).
int makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
#else
  // No pipe2 here; the spawn uses POSIX_SPAWN_CLOEXEC_DEFAULT, which closes the window.
  if (::pipe(fds) != 0) return errno;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  for (UniqueFd* fd : {&readEnd, &writeEnd}) {
    if (fd->get() > 2) continue;
    int moved = ::fcntl(fd->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return errno;
    fd->reset(moved);
  }
  int flags = ::fcntl(readEnd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(readEnd.get(), F_SETFL, flags | O_NONBLOCK);
  return 0;
}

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

// Milliseconds until the deadline, rounded up so a wait never ends just short of it;
// -1 for no deadline.
int msUntil(const Deadline& deadline, SteadyClock::time_point now) {
  if (!deadline) return -1;
  if (now >= *deadline) return 0;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
  return static_cast<int>(std::min<long long>(left, INT_MAX));
}

enum class ChildState { Running, Exited, Gone };

// Looks at the child without reaping it, so its process group id stays reserved until the
// registry has forgotten it.
ChildState peekChild(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0) return info.si_pid == pid ? ChildState::Exited : ChildState::Running;
    if (errno == EINTR) continue;
    return ChildState::Gone;
  }
}

// Reaps the child; returns false when it was already reaped elsewhere.
bool reap(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

void killGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);  // the leader, should it have moved to a group of its own
}

enum class Ending { Finished, Deadline, TooLarge, ReadFailed, ChildLost };

}  // namespace

CmdOutput runProgram(const std::string& path, const std::string& name,
                     const std::vector<std::string>& args, Deadline deadline,
                     std::size_t maxOutput) {
  if (deadline && SteadyClock::now() >= *deadline) return {"", Error("context deadline exceeded")};
  if (childRegistry().stopping()) return {"", Error("exec: \"" + name + "\": runner stopped")};

  UniqueFd outRead, outWrite, errRead, errWrite;
  if (int err = makePipe(outRead, outWrite); err != 0) return {"", Error("pipe: " + errnoText(err))};
  if (int err = makePipe(errRead, errWrite); err != 0) return {"", Error("pipe: " + errnoText(err))};

  SpawnSetup setup;
  if (int err = setup.init(outWrite.get(), errWrite.get()); err != 0) {
    return {"", Error("fork/exec " + path + ": " + errnoText(err))};
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  ChildRegistry& registry = childRegistry();
  pid_t pid = -1;
  int spawnErr = 0;
  bool registered = false;
  {
    auto spawning = registry.spawning();
    spawnErr = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (spawnErr == 0) registered = registry.add(pid);
  }
  outWrite.reset();
  errWrite.reset();
  if (spawnErr != 0) return {"", Error("fork/exec " + path + ": " + errnoText(spawnErr))};

  Ending ending = Ending::Finished;
  if (!registered) {
    // Quitting began while this child was being started.
    killGroup(pid);
    int status = 0;
    reap(pid, status);
    registry.reaped(pid);
    return {"", Error("signal: killed")};
  }

  std::string out;
  int loopErr = 0;
  char buf[64 * 1024];
  int exitBackoffMs = 1;
  for (;;) {
    if (!outRead.valid()) {
      ChildState state = peekChild(pid);
      if (state == ChildState::Exited) break;
      if (state == ChildState::Gone) {
        ending = Ending::ChildLost;
        break;
      }
    }
    auto now = SteadyClock::now();
    if (deadline && now >= *deadline) {
      ending = Ending::Deadline;
      break;
    }
    // While stdout is open, sleep in poll until data or the deadline; once it is closed,
    // look at the child again after a short, growing pause (stderr keeps draining).
    int timeout = msUntil(deadline, now);
    if (!outRead.valid()) {
      timeout = timeout < 0 ? exitBackoffMs : std::min(timeout, exitBackoffMs);
      exitBackoffMs = std::min(exitBackoffMs * 2, 16);
    }

    pollfd fds[2];
    UniqueFd* owners[2];
    nfds_t count = 0;
    for (UniqueFd* fd : {&outRead, &errRead}) {
      if (!fd->valid()) continue;
      fds[count] = pollfd{fd->get(), POLLIN, 0};
      owners[count] = fd;
      ++count;
    }
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
      continue;
    }
    int ready = ::poll(fds, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      loopErr = errno;
      ending = Ending::ReadFailed;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      UniqueFd& fd = *owners[i];
      if (fds[i].revents & POLLNVAL) {
        fd.reset();
        continue;
      }
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0) {
        if (&fd == &outRead) {
          if (out.size() + static_cast<std::size_t>(got) > maxOutput) {
            ending = Ending::TooLarge;
            break;
          }
          out.append(buf, static_cast<std::size_t>(got));
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        fd.reset();  // end of file, or a pipe that can no longer be read
      }
    }
    if (ending != Ending::Finished) break;
  }

  const bool killed = ending != Ending::Finished && ending != Ending::ChildLost;
  if (killed) killGroup(pid);
  registry.remove(pid);
  int status = 0;
  bool reaped = reap(pid, status);
  registry.reaped(pid);
  // The child is reaped, so whatever it left behind has been handed to us if we adopt
  // orphans. After a kill that may be a descendant that left the group: it goes too.
  if (killed) {
    registry.killOrphans();
  } else {
    registry.reapExitedOrphans();
  }

  switch (ending) {
    case Ending::Deadline: return {"", Error("context deadline exceeded")};
    case Ending::TooLarge:
      return {"", Error("exec: \"" + name + "\": output too large (more than " +
                        std::to_string(maxOutput) + " bytes)")};
    case Ending::ReadFailed: return {"", Error("poll: " + errnoText(loopErr))};
    case Ending::ChildLost: return {"", Error("wait: no child processes")};
    case Ending::Finished: break;
  }
  if (!reaped) return {"", Error("wait: no child processes")};
  std::string failure = describeWaitStatus(status);
  if (!failure.empty()) return {"", Error(failure)};
  return {std::move(out), std::nullopt};
}

}  // namespace dorvik::exec
