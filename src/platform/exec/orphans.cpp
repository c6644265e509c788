#include "platform/exec/orphans.hpp"

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#endif

namespace dorvik::exec {

#if defined(__linux__)

namespace {

// "pid (comm) state ppid pgrp ...": the name may hold blanks and parentheses, so the fields
// are counted from the last ")".
bool parseParentAndGroup(std::string_view stat, pid_t& ppid, pid_t& pgid) {
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return false;
  std::string rest(stat.substr(close + 1));
  char state = 0;
  int parent = 0;
  int group = 0;
  if (std::sscanf(rest.c_str(), " %c %d %d", &state, &parent, &group) != 3) return false;
  ppid = parent;
  pgid = group;
  return true;
}

}  // namespace

std::vector<ChildProcess> listOwnChildren() {
  std::vector<ChildProcess> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  const pid_t self = ::getpid();
  char buf[512];
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string path = std::string(e->d_name) + "/stat";
    int fd = ::openat(::dirfd(proc), path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // gone since the listing
    ssize_t got = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (got <= 0) continue;
    pid_t ppid = 0;
    pid_t pgid = 0;
    if (!parseParentAndGroup(std::string_view(buf, static_cast<std::size_t>(got)), ppid, pgid)) continue;
    if (ppid == self) children.push_back(ChildProcess{static_cast<pid_t>(std::atoi(e->d_name)), pgid});
  }
  ::closedir(proc);
  return children;
}

bool makeChildSubreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

#else

std::vector<ChildProcess> listOwnChildren() { return {}; }

bool makeChildSubreaper() { return false; }

#endif

}  // namespace dorvik::exec
