#include "platform/exec/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "platform/exec/child_registry.hpp"
#include "platform/exec/run_tree.hpp"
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
// close-on-exec set in the child). The read end is non-blocking; so is the write end where
// the spawn itself gives the child a blocking copy, which saves a call here.
int makePipe(UniqueFd& readEnd, UniqueFd& writeEnd, bool writeEndNonblocking) {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC | (writeEndNonblocking ? O_NONBLOCK : 0)) != 0) return errno;
#else
  // No pipe2 here; the spawn uses POSIX_SPAWN_CLOEXEC_DEFAULT, which closes the window.
  if (::pipe(fds) != 0) return errno;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  writeEndNonblocking = false;
#endif
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  // A new pipe end has no other status flags to keep.
  if (!writeEndNonblocking) ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
  for (UniqueFd* fd : {&readEnd, &writeEnd}) {
    if (fd->get() > 2) continue;
    int moved = ::fcntl(fd->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return errno;
    fd->reset(moved);
  }
  return 0;
}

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

CmdOutput stopped(const std::string& name) { return {"", Error("exec: \"" + name + "\": runner stopped")}; }

enum class Ending { Finished, Deadline, TooLarge, ReadFailed, ChildLost };

}  // namespace

CmdOutput runProgram(const std::string& path, const std::string& name,
                     const std::vector<std::string>& args, Deadline deadline,
                     std::size_t maxOutput, SpawnMethod method, int* startError) {
  if (startError) *startError = 0;
  if (deadline && SteadyClock::now() >= *deadline) return {"", Error("context deadline exceeded")};
  if (childRegistry().stopping()) return stopped(name);

  const bool childUnblocksPipes = method == SpawnMethod::clone;
  UniqueFd outRead, outWrite, errRead, errWrite;
  if (int err = makePipe(outRead, outWrite, childUnblocksPipes); err != 0) {
    return {"", Error("pipe: " + errnoText(err))};
  }
  if (int err = makePipe(errRead, errWrite, childUnblocksPipes); err != 0) {
    return {"", Error("pipe: " + errnoText(err))};
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  SpawnRequest request{path.c_str(), argv.data(), environ, outWrite.get(), errWrite.get()};

  ChildRegistry& registry = childRegistry();
  Spawned child;
  {
    std::optional<ChildRegistry::Start> start = registry.beginStart();
    if (!start) return stopped(name);
    child = spawnChild(method, request);
    if (child.err == 0) registry.add(child.pid);
  }
  outWrite.reset();
  errWrite.reset();
  if (child.err != 0) {
    if (startError) *startError = child.err;
    return {"", Error("fork/exec " + path + ": " + errnoText(child.err))};
  }
  const pid_t pid = child.pid;

  Ending ending = Ending::Finished;

  std::string out;
  std::string errOut;
  int loopErr = 0;
  char buf[64 * 1024];
  int exitBackoffMs = 1;
  bool exited = false;
  while (!exited) {
    // Once stdout is closed the run ends with the child. A pidfd says when, in the same poll
    // as stderr; without one, look at the child after a short, growing pause.
    const bool awaitExit = !outRead.valid();
    const bool watchPidfd = awaitExit && child.pidfd.valid();
    if (awaitExit && !watchPidfd) {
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
    int timeout = msUntil(deadline, now);
    if (awaitExit && !watchPidfd) {
      timeout = timeout < 0 ? exitBackoffMs : std::min(timeout, exitBackoffMs);
      exitBackoffMs = std::min(exitBackoffMs * 2, 16);
    }

    pollfd fds[3];
    UniqueFd* owners[3];
    nfds_t count = 0;
    for (UniqueFd* fd : {&outRead, &errRead, watchPidfd ? &child.pidfd : nullptr}) {
      if (!fd || !fd->valid()) continue;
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
      if (&fd == &child.pidfd) {
        // Exited, or reaped by someone else: the reap below tells which.
        exited = true;
        continue;
      }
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
        } else if (errOut.size() < kKeptErrorOutput) {
          errOut.append(buf, std::min(static_cast<std::size_t>(got), kKeptErrorOutput - errOut.size()));
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        fd.reset();  // end of file, or a pipe that can no longer be read
      }
    }
    if (ending != Ending::Finished) break;
  }

  // Killed, the run takes its whole tree with it; a run that ended by itself leaves whatever
  // its tool left behind alone.
  if (ending != Ending::Finished && ending != Ending::ChildLost) killRunTree(pid);
  registry.remove(pid);
  int status = 0;
  bool reaped = reap(pid, status);
  registry.reaped(pid);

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
  if (!failure.empty()) return {"", Error(failure), WIFEXITED(status) ? std::move(errOut) : std::string()};
  return {std::move(out), std::nullopt};
}

}  // namespace dorvik::exec
