#pragma once
// Small helpers for the runner tests: a scratch directory with scripts, descriptor and
// process checks.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace dorvik::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") +
                       "/dorvik-exec-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    if (made) path_ = made;
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // A shell script named `name`, mode `mode`; returns its path.
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) const {
    std::string p = file(name);
    {
      std::ofstream f(p);
      f << "#!/bin/sh\n" << body << "\n";
    }
    ::chmod(p.c_str(), mode);
    return p;
  }

 private:
  std::string path_;
};

// Open descriptors of this process (Linux: /proc/self/fd), the directory's own excluded.
inline std::set<int> openFds() {
  std::set<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return fds;
  int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(d);
  return fds;
}

// Descriptors a child would inherit: those without close-on-exec.
inline std::set<int> inheritableFds() {
  std::set<int> result;
  for (int fd : openFds()) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) result.insert(fd);
  }
  return result;
}

// True when `pid` is gone or only a zombie waiting for a reaper other than us; waits up to
// `patience` for it to get there.
inline bool processGone(pid_t pid, std::chrono::milliseconds patience = std::chrono::seconds(3)) {
  auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline std::string readWhole(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace dorvik::testing
