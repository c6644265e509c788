#include "platform/exec/process_tree.hpp"

#if defined(__linux__)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace dorvik::exec::proc {
namespace {

// Set for good once the kernel has refused a pidfd call: it refuses every time.
std::atomic<bool> g_noPidfds{false};

bool refusedCall(int err) { return err == ENOSYS || err == EPERM || err == EINVAL; }

// The whole of a small /proc file, or -1.
ssize_t readSmall(const char* path, char* buf, std::size_t size) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd.get(), buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

void appendPids(const char* text, std::size_t size, std::vector<pid_t>& out) {
  long value = 0;
  bool inNumber = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      inNumber = true;
      continue;
    }
    if (inNumber && value > 0) out.push_back(static_cast<pid_t>(value));
    value = 0;
    inNumber = false;
  }
  if (inNumber && value > 0) out.push_back(static_cast<pid_t>(value));
}

// The pids of one children list. A long list comes in several reads; a number cut between two
// is joined again.
void appendChildList(const char* path, std::vector<pid_t>& out) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return;
  char buf[4096];
  std::string carry;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    carry.append(buf, static_cast<std::size_t>(n));
    const std::size_t lastBlank = carry.find_last_of(' ');
    if (lastBlank == std::string::npos) continue;
    appendPids(carry.data(), lastBlank + 1, out);
    carry.erase(0, lastBlank + 1);
  }
  appendPids(carry.data(), carry.size(), out);
}

}  // namespace

std::optional<Stat> parseStat(const char* text, std::size_t size) {
  const char* close = nullptr;
  for (std::size_t i = size; i > 0; --i) {
    if (text[i - 1] == ')') {
      close = text + i;
      break;
    }
  }
  if (!close) return std::nullopt;
  std::string rest(close, text + size);
  Stat s;
  int ppid = 0, pgid = 0, sid = 0;
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime
  // cstime priority nice num_threads itrealvalue starttime
  if (std::sscanf(rest.c_str(), " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &s.state, &ppid, &pgid, &sid, &s.started) != 5) {
    return std::nullopt;
  }
  s.ppid = ppid;
  s.pgid = pgid;
  s.sid = sid;
  return s;
}

std::optional<Stat> readStat(pid_t pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  char buf[512];
  const ssize_t got = readSmall(path, buf, sizeof buf);
  if (got <= 0) return std::nullopt;
  return parseStat(buf, static_cast<std::size_t>(got));
}

unsigned long long ticksNow() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  static const long perSecond = ::sysconf(_SC_CLK_TCK);
  const unsigned long long ns =
      static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec);
  return ns / (1000000000ull / static_cast<unsigned long long>(perSecond > 0 ? perSecond : 100));
}

bool stopped(char state) { return state == 'T' || state == 't'; }
bool dead(char state) { return state == 'Z' || state == 'X'; }

bool numbersOurs() {
  static const bool ours = [] {
    char link[32] = {};
    const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
    return n > 0 && std::atol(link) == static_cast<long>(::getpid());
  }();
  return ours;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  char path[320];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = ::opendir(path);
  if (!tasks) return children;
  while (dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%d/task/%s/children", static_cast<int>(pid), e->d_name);
    appendChildList(path, children);
  }
  ::closedir(tasks);
  return children;
}

std::vector<pid_t> childrenOfMainThread() {
  std::vector<pid_t> children;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(::getpid()));
  appendChildList(path, children);
  return children;
}

Handle::Handle(pid_t pid) : pid_(pid) {
  if (g_noPidfds.load(std::memory_order_relaxed)) return;
  const long fd = ::syscall(SYS_pidfd_open, static_cast<long>(pid), 0L);
  if (fd >= 0) {
    fd_.reset(static_cast<int>(fd));
  } else if (errno == ENOSYS || errno == EPERM) {
    g_noPidfds.store(true, std::memory_order_relaxed);
  }
}

bool Handle::signal(int sig) const {
  if (fd_.valid()) {
    if (::syscall(SYS_pidfd_send_signal, static_cast<long>(fd_.get()), static_cast<long>(sig), 0L, 0L) == 0) {
      return true;
    }
    if (!refusedCall(errno)) return false;
    // A filter that allows pidfd_open but not the signal: by id, as without pidfds.
  }
  return ::kill(pid_, sig) == 0;
}

std::optional<Handle> childHandle(pid_t pid, pid_t parent) {
  Handle handle(pid);
  // Read after the pidfd was taken: if the id still names a child of `parent` now, the pidfd
  // holds that child (or one that has died since, which a signal then misses harmlessly).
  std::optional<Stat> now = readStat(pid);
  if (!now || now->ppid != parent) return std::nullopt;
  // By id only, it is safe while the parent cannot reap it: the parent is us, or stopped.
  if (!handle.pinned() && parent != ::getpid() && !stopped(readStat(parent).value_or(Stat{}).state)) {
    return std::nullopt;
  }
  return handle;
}

}  // namespace dorvik::exec::proc

#endif
