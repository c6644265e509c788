#pragma once
// One process's place in the tree, as Linux's /proc tells it: its children (read from each of
// its threads' children lists, so nothing else on the machine is read) and its parent, group,
// session and state; and a handle that signals a process through a pidfd, so a signal never
// reaches another process that was handed the same id. Linux only.
#include <sys/types.h>

#include <optional>
#include <vector>

#include "platform/unique_fd.hpp"

#if defined(__linux__)

namespace dorvik::exec::proc {

struct Stat {
  pid_t ppid = 0;
  pid_t pgid = 0;
  pid_t sid = 0;
  char state = 0;
  unsigned long long started = 0;  // clock ticks after boot
};

// "pid (comm) state ppid pgrp session ... starttime ...": the name may hold blanks and parentheses, so the
// fields are counted from the last ")".
std::optional<Stat> parseStat(const char* text, std::size_t size);
std::optional<Stat> readStat(pid_t pid);

// Clock ticks after boot now, as a process started now would show them.
unsigned long long ticksNow();

bool stopped(char state);
bool dead(char state);

// Whether /proc numbers processes as we do: not so in a PID namespace of our own whose /proc
// was not mounted again (`unshare -pf` without --mount-proc). Otherwise a number read there
// names another process than the one we mean, and nothing may be read or signalled by it.
bool numbersOurs();

// The children of every thread of `pid`; empty once it is gone.
std::vector<pid_t> childrenOf(pid_t pid);

// The children of our main thread: every child we had at start-up, and every orphan that was
// handed to us (the kernel gives an orphan to the first live thread of its reaper, which is the
// main thread while it runs), but only the tools that thread started itself.
std::vector<pid_t> childrenOfMainThread();

// Refers to one process for as long as it is held. Where the kernel gives no pidfds (before
// 5.3, or a filter that refuses them) it falls back to the process id.
class Handle {
 public:
  Handle() = default;
  explicit Handle(pid_t pid);
  pid_t pid() const { return pid_; }
  // Whether a pidfd holds the process (not the bare id).
  bool pinned() const { return fd_.valid(); }
  // The pidfd, readable once the process has exited; -1 where there is none.
  int fd() const { return fd_.get(); }
  // False once the process is gone (a zombie still takes a signal without effect).
  bool signal(int sig) const;

 private:
  pid_t pid_ = 0;
  UniqueFd fd_;
};

// A handle on `pid`, but only while it is still the child of `parent`: the child list it came
// from may be stale, and its id taken by a stranger since. Nothing when it is not.
std::optional<Handle> childHandle(pid_t pid, pid_t parent);

}  // namespace dorvik::exec::proc

#endif
