#pragma once
// A crowd of sleeping processes, for the tests and benchmarks that must show a cost that does
// not grow with the number of processes on the machine (Linux). The crowd is one process group
// started from tests/helpers/tool_shapes; it dies with its owner, and is killed and reaped when
// the Crowd goes. A good neighbour on a shared machine: it never takes the last few thousand
// process ids, and says so when it had to stay smaller than asked.
#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

  Crowd(const std::string& toolShapes, long wanted) {
    size_ = std::min(wanted, freeIds() - kSpareIds);
    if (size_ <= 0) {
      size_ = 0;
      return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const std::string count = std::to_string(size_);
    char* argv[] = {const_cast<char*>(toolShapes.c_str()), const_cast<char*>("crowd"),
                    const_cast<char*>(count.c_str()), nullptr};
    if (::posix_spawn(&leader_, toolShapes.c_str(), &actions, &attr, argv, environ) != 0) leader_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    char buf[16] = {};
    ready_ = leader_ > 0 && ::read(fds[0], buf, sizeof buf - 1) > 0 && std::string(buf) == "ready\n";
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
