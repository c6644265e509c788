#include "platform/exec/run_tree.hpp"

#include <signal.h>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>
#endif

namespace dorvik::exec {

#if defined(__linux__)
namespace {

// Stopping takes a process a moment (it stops on its way back to user space); one in an
// uninterruptible sleep may take longer, and is then killed with what was found so far.
constexpr std::chrono::milliseconds kStopPatience{300};

struct ProcessState {
  pid_t ppid = 0;
  char state = 0;
};

// "pid (comm) state ppid ...": the name may hold blanks and parentheses, so the fields are
// counted from the last ")".
std::optional<ProcessState> parseStat(std::string_view stat) {
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string rest(stat.substr(close + 1));
  ProcessState p;
  int parent = 0;
  if (std::sscanf(rest.c_str(), " %c %d", &p.state, &parent) != 2) return std::nullopt;
  p.ppid = parent;
  return p;
}

std::optional<ProcessState> readState(int procFd, const char* pidText) {
  char path[32];
  std::snprintf(path, sizeof path, "%s/stat", pidText);
  const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;  // gone
  char buf[512];
  const ssize_t got = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  return parseStat(std::string_view(buf, static_cast<std::size_t>(got)));
}

std::optional<ProcessState> readState(int procFd, pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(pid));
  return readState(procFd, text);
}

// Every process, with its parent and state.
std::map<pid_t, ProcessState> readTable(DIR* proc) {
  std::map<pid_t, ProcessState> table;
  ::rewinddir(proc);
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    if (std::optional<ProcessState> s = readState(::dirfd(proc), e->d_name)) {
      table[static_cast<pid_t>(std::atoi(e->d_name))] = *s;
    }
  }
  return table;
}

bool stopped(char state) { return state == 'T' || state == 't'; }
bool dead(char state) { return state == 'Z' || state == 'X'; }

}  // namespace

void killRunTree(pid_t tool) {
  ::kill(-tool, SIGSTOP);
  ::kill(tool, SIGSTOP);  // the tool, should it have left its group
  std::vector<pid_t> tree{tool};  // parents before their children
  DIR* proc = ::opendir("/proc");
  if (proc) {
    const auto until = std::chrono::steady_clock::now() + kStopPatience;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      const std::map<pid_t, ProcessState> table = readTable(proc);
      bool settled = true;
      // Each member found so far: stopped, or dead (then it has no children left to find).
      std::map<pid_t, bool> members;
      for (pid_t pid : tree) {
        auto it = table.find(pid);
        const bool quiet = it == table.end() || stopped(it->second.state) || dead(it->second.state);
        members[pid] = it != table.end() && stopped(it->second.state);
        if (!quiet) settled = false;
      }
      for (const auto& [pid, entry] : table) {
        auto parent = members.find(entry.ppid);
        if (parent == members.end() || members.count(pid)) continue;
        if (!parent->second) {
          settled = false;  // its parent still runs and might reap it: look again later
          continue;
        }
        // The parent is stopped and cannot reap it; read again so the parent is known to
        // have been stopped while this was its child.
        std::optional<ProcessState> now = readState(::dirfd(proc), pid);
        if (!now || now->ppid != entry.ppid) continue;
        tree.push_back(pid);
        if (!stopped(now->state) && !dead(now->state)) {
          ::kill(pid, SIGSTOP);
          settled = false;
        }
      }
      if (settled || std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    ::closedir(proc);
  }
  // From the leaves up, so each is killed while its parent, stopped, still holds it.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    if (*it != tool) ::kill(*it, SIGKILL);
  }
  ::kill(-tool, SIGKILL);
  ::kill(tool, SIGKILL);
}

#else

void killRunTree(pid_t tool) {
  ::kill(-tool, SIGKILL);
  ::kill(tool, SIGKILL);  // the tool, should it have left its group
}

#endif

}  // namespace dorvik::exec
