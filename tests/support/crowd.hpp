#pragma once
// A crowd of sleeping processes, for the tests and benchmarks that must show a cost that does
// not grow with the number of processes on the machine (Linux). The crowd is one process group,
// a leader and its children; it dies with its owner, and is killed and reaped when the Crowd
// goes. A good neighbour on a shared machine: it never takes the last few thousand
// process ids, and says so when it had to stay smaller than asked.
#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

extern char** environ;

namespace dorvik::testing {

class Crowd {
 public:
  // Process ids left free for everyone else on the machine.
  static constexpr long kSpareIds = 4000;

  // With `helper` (tests/helpers/tool_shapes), the crowd is that small program's: a copy of a
  // sanitized owner would cost the memory of its shadow in every one of its members.
  explicit Crowd(long wanted, const char* helper = nullptr) {
    size_ = std::min(wanted, freeIds() - kSpareIds);
    if (size_ <= 0) {
      size_ = 0;
      return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t owner = ::getpid();
    // Raw clones, and only raw system calls in them: the owner may have threads, and a
    // sanitizer's runtime must not run in a copy of it.
    const std::string count = std::to_string(size_);
    const std::string out = std::to_string(fds[1]);
    char* helperArgv[] = {const_cast<char*>(helper ? helper : ""), const_cast<char*>("crowd"),
                          const_cast<char*>(count.c_str()), const_cast<char*>(out.c_str()), nullptr};
    leader_ = plainFork();
    if (leader_ == 0) {
      ::syscall(SYS_setpgid, 0, 0);
      ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
      if (::syscall(SYS_getppid) != owner) ::syscall(SYS_exit_group, 0);
      if (helper) {
        ::syscall(SYS_fcntl, fds[1], F_SETFD, 0);
        ::syscall(SYS_execve, helper, helperArgv, environ);
        ::syscall(SYS_exit_group, 127);
      }
      const long leader = ::syscall(SYS_getpid);
      for (long i = 1; i < size_; ++i) {
        const pid_t pid = plainFork();
        if (pid < 0) ::syscall(SYS_exit_group, 1);
        if (pid == 0) {
          ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
          if (::syscall(SYS_getppid) != leader) ::syscall(SYS_exit_group, 0);
          for (;;) ::syscall(SYS_pause);
        }
      }
      const char ready = 'r';
      ::syscall(SYS_write, fds[1], &ready, 1);
      for (;;) ::syscall(SYS_pause);
    }
    ::close(fds[1]);
    char got = 0;
    ready_ = leader_ > 0 && ::read(fds[0], &got, 1) == 1 && got == 'r';
    ::close(fds[0]);
  }
  ~Crowd() {
    if (leader_ <= 0) return;
    ::kill(-leader_, SIGKILL);
    int status = 0;
    ::waitpid(leader_, &status, 0);
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  bool ready() const { return ready_; }
  long size() const { return size_; }
  pid_t leader() const { return leader_; }

  static pid_t plainFork() { return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }

  // Process ids not in use: the kernel's limit less the threads that exist (each holds one).
  static long freeIds() {
    long pidMax = 32768;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    std::ifstream loadavg("/proc/loadavg");
    double a = 0, b = 0, c = 0;
    char slash = 0;
    long running = 0, total = 0;
    loadavg >> a >> b >> c >> running >> slash >> total;
    return pidMax - total;
  }

  // Processes on the machine (the directories of /proc with a number for a name).
  static long processesOnMachine() {
    long count = 0;
    DIR* d = ::opendir("/proc");
    if (!d) return 0;
    while (dirent* e = ::readdir(d)) count += e->d_name[0] >= '1' && e->d_name[0] <= '9';
    ::closedir(d);
    return count;
  }

 private:
  long size_ = 0;
  pid_t leader_ = 0;
  bool ready_ = false;
};

}  // namespace dorvik::testing
#endif
