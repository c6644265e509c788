#include "platform/exec/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "platform/errno_text.hpp"
#include "platform/exec/child_registry.hpp"
#include "platform/exec/orphans.hpp"
#include "platform/exec/process_tree.hpp"
#include "platform/exec/run_tree.hpp"
#include "platform/exec/wait_status.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace dorvik::exec {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;

// How long the end of a run waits for what its tool left behind to die once killed.
constexpr std::chrono::milliseconds kLeftoverPatience{200};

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

// The tool's standard output and error: our read ends, and the write ends the spawn hands on.
struct RunPipes {
  UniqueFd outRead, outWrite, errRead, errWrite;

  int open(bool writeEndsNonblocking) {
    if (int err = makePipe(outRead, outWrite, writeEndsNonblocking); err != 0) return err;
    return makePipe(errRead, errWrite, writeEndsNonblocking);
  }
  // Once the child holds its copies: end of file comes when the last of them closes.
  void closeWriteEnds() {
    outWrite.reset();
    errWrite.reset();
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

CmdOutput stopped(const std::string& name) { return {"", Error("exec: \"" + name + "\": runner stopped")}; }

// Spawns the tool and registers it, both while quitting cannot begin; nothing once it has.
std::optional<Spawned> startTool(SpawnMethod method, const SpawnRequest& request) {
  ChildRegistry& registry = childRegistry();
  std::optional<ChildRegistry::Start> start = registry.beginStart();
  if (!start) return std::nullopt;
#if defined(__linux__)
  const unsigned long long since = proc::ticksNow();
#else
  const unsigned long long since = 1;
#endif
  Spawned child = spawnChild(method, request);
  if (child.err == 0) registry.add(child.pid, since);
  return child;
}

enum class Ending { Finished, Deadline, TooLarge, ReadFailed, ChildLost };

// Reads the tool's standard output (all of it, up to a cap) and the start of its standard
// error until the output has closed and the tool has exited, the deadline has come, or the
// output grew too large.
class OutputCollector {
 public:
  // cppcheck-suppress uninitMemberVar ; buf_ is a read buffer, filled before each use
  OutputCollector(RunPipes& pipes, Spawned& child, std::size_t maxOutput)
      : out_(pipes.outRead),
        err_(pipes.errRead),
        pidfd_(child.pidfd),
        pid_(child.pid),
        maxOutput_(maxOutput) {}

  Ending run(const Deadline& deadline) {
    for (;;) {
      if (std::optional<Ending> ending = step(deadline)) return *ending;
    }
  }

  std::string& output() { return output_; }
  std::string& errorOutput() { return errorOutput_; }
  int pollError() const { return pollError_; }

 private:
  // One wait and what it found; the ending once there is one.
  std::optional<Ending> step(const Deadline& deadline) {
    // Once stdout is closed the run ends with the child. A pidfd says when, in the same poll
    // as stderr; without one, look at the child after a short, growing pause.
    const bool awaitExit = !out_.valid();
    const bool watchPidfd = awaitExit && pidfd_.valid();
    if (awaitExit && !watchPidfd) {
      const ChildState state = peekChild(pid_);
      if (state == ChildState::Exited) return Ending::Finished;
      if (state == ChildState::Gone) return Ending::ChildLost;
    }
    const auto now = SteadyClock::now();
    if (deadline && now >= *deadline) return Ending::Deadline;
    int timeout = msUntil(deadline, now);
    if (awaitExit && !watchPidfd) {
      timeout = timeout < 0 ? exitBackoffMs_ : std::min(timeout, exitBackoffMs_);
      exitBackoffMs_ = std::min(exitBackoffMs_ * 2, 16);
    }

    std::array<pollfd, 3> fds{};
    std::array<UniqueFd*, 3> owners{};
    nfds_t count = 0;
    for (UniqueFd* fd : {&out_, &err_, watchPidfd ? &pidfd_ : nullptr}) {
      if (!fd || !fd->valid()) continue;
      fds[count] = pollfd{fd->get(), POLLIN, 0};
      owners[count] = fd;
      ++count;
    }
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
      return std::nullopt;
    }
    const int ready = ::poll(fds.data(), count, timeout);
    if (ready < 0) {
      if (errno == EINTR) return std::nullopt;
      pollError_ = errno;
      return Ending::ReadFailed;
    }
    bool exited = false;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      UniqueFd& fd = *owners[i];
      if (&fd == &pidfd_) {
        exited = true;  // exited, or reaped by someone else: the reap tells which
      } else if (fds[i].revents & POLLNVAL) {
        fd.reset();
      } else if (!readFrom(fd)) {
        return Ending::TooLarge;
      }
    }
    if (exited) return Ending::Finished;
    return std::nullopt;
  }

  // One read from a ready pipe; false when the output went over its cap.
  bool readFrom(UniqueFd& fd) {
    const ssize_t got = ::read(fd.get(), buf_, sizeof buf_);
    if (got > 0) {
      const std::size_t size = static_cast<std::size_t>(got);
      if (&fd == &out_) {
        if (output_.size() + size > maxOutput_) return false;
        output_.append(buf_, size);
      } else if (errorOutput_.size() < kKeptErrorOutput) {
        errorOutput_.append(buf_, std::min(size, kKeptErrorOutput - errorOutput_.size()));
      }
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      fd.reset();  // end of file, or a pipe that can no longer be read
    }
    return true;
  }

  UniqueFd& out_;
  UniqueFd& err_;
  UniqueFd& pidfd_;
  const pid_t pid_;
  const std::size_t maxOutput_;
  std::string output_;
  std::string errorOutput_;
  int pollError_ = 0;
  int exitBackoffMs_ = 1;
  char buf_[64 * 1024];
};

struct ToolExit {
  bool reaped = false;
  int status = 0;
};

// Ends the run as a whole: a run killed takes its tool's tree with it, and whatever the tool
// left behind, killed or finished, is ended too. The tool is reaped in any case.
ToolExit endRun(pid_t pid, Ending ending) {
  ChildRegistry& registry = childRegistry();
  KilledTree killed;
  if (ending != Ending::Finished && ending != Ending::ChildLost) killed = killRunTree(pid);
  registry.remove(pid);
  ToolExit exit;
  exit.reaped = reap(pid, exit.status);
  registry.reaped(pid);
  // Once the members are gone, what is left of them is reaped, or ours to reap, below.
  killed.awaitExit(kLeftoverPatience);
  endLeftovers(pid, kLeftoverPatience);
  return exit;
}

CmdOutput resultOf(const std::string& name, std::size_t maxOutput, Ending ending, const ToolExit& exit,
                   OutputCollector& collected) {
  switch (ending) {
    case Ending::Deadline: return {"", Error("context deadline exceeded")};
    case Ending::TooLarge:
      return {"",
              Error("exec: \"" + name + "\": output too large (more than " + std::to_string(maxOutput) + " bytes)")};
    case Ending::ReadFailed: return {"", Error("poll: " + errnoPhrase(collected.pollError()))};
    case Ending::ChildLost: return {"", Error("wait: no child processes")};
    case Ending::Finished: break;
  }
  if (!exit.reaped) return {"", Error("wait: no child processes")};
  std::string failure = describeWaitStatus(exit.status);
  if (!failure.empty()) {
    return {"", Error(failure), WIFEXITED(exit.status) ? std::move(collected.errorOutput()) : std::string()};
  }
  return {std::move(collected.output()), std::nullopt};
}

}  // namespace

CmdOutput runProgram(const std::string& path, const std::string& name, const std::vector<std::string>& args,
                     Deadline deadline, std::size_t maxOutput, SpawnMethod method, int* startError) {
  if (startError) *startError = 0;
  if (deadline && SteadyClock::now() >= *deadline) return {"", Error("context deadline exceeded")};
  if (childRegistry().stopping()) return stopped(name);

  RunPipes pipes;
  if (int err = pipes.open(method == SpawnMethod::clone); err != 0) return {"", Error("pipe: " + errnoPhrase(err))};

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const SpawnRequest request{path.c_str(), argv.data(), environ, pipes.outWrite.get(), pipes.errWrite.get()};

  std::optional<Spawned> child = startTool(method, request);
  if (!child) return stopped(name);
  pipes.closeWriteEnds();
  if (child->err != 0) {
    if (startError) *startError = child->err;
    return {"", Error("fork/exec " + path + ": " + errnoPhrase(child->err))};
  }

  OutputCollector collected(pipes, *child, maxOutput);
  const Ending ending = collected.run(deadline);
  const ToolExit exit = endRun(child->pid, ending);
  return resultOf(name, maxOutput, ending, exit, collected);
}

}  // namespace dorvik::exec
