#pragma once
// Small helpers for the runner tests: a scratch directory with scripts, descriptor and
// process checks, PATH changed for a while, and the ways of starting a child to run over.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/exec/runner.hpp"
#include "platform/exec/spawn.hpp"

namespace dorvik::testing {

// For INSTANTIATE_TEST_SUITE_P over every way of starting a child this build has.
inline const auto kSpawnMethodValues = ::testing::ValuesIn(exec::kSpawnMethods);
inline std::string spawnMethodParamName(const ::testing::TestParamInfo<exec::SpawnMethod>& info) {
  return exec::spawnMethodName(info.param);
}

inline std::string errorText(const exec::CmdOutput& r) { return r.err ? r.err->text() : "<no error>"; }

// PATH set to `path` (unset for nothing) until the end of the scope.
class ScopedPath {
 public:
  explicit ScopedPath(const std::optional<std::string>& path) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    set(path);
  }
  ~ScopedPath() { set(old_); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

  static void set(const std::optional<std::string>& path) {
    if (path) ::setenv("PATH", path->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> old_;
};

// This process has no child left, running or unreaped.
inline void expectNoChildren() {
  int status = 0;
  pid_t got = ::waitpid(-1, &status, WNOHANG);
  EXPECT_EQ(got, -1) << (got == 0 ? "a child is still running" : "an unreaped child was left behind");
  EXPECT_EQ(errno, ECHILD);
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") + "/dorvik-exec-XXXXXX";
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

// Open descriptors of this process (/proc/self/fd; a Mac lists them in /dev/fd), the
// directory's own excluded.
inline std::set<int> openFds() {
  std::set<int> fds;
#if defined(__linux__)
  DIR* d = ::opendir("/proc/self/fd");
#else
  DIR* d = ::opendir("/dev/fd");
#endif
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
#if !defined(__linux__)
  // Without /proc a zombie is not told from a live process: wait until it is reaped.
  while (::kill(pid, 0) == 0 || errno != ESRCH) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
#else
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
#endif
}

// Read in blocks: the leftover scans read the environment of every process on a machine with
// thousands, in unoptimised and sanitized builds, where a character at a time took seconds.
inline std::string readWhole(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[8192];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The process id a tool wrote to `path`, waited for up to `patience`; 0 if none came.
inline pid_t waitForPid(const std::string& path, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const std::string text = readWhole(path);
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    if (std::chrono::steady_clock::now() > until) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The children of this process as /proc lists them, zombies included (Linux).
inline std::set<pid_t> ownChildren() {
  std::set<pid_t> children;
  DIR* d = ::opendir("/proc");
  if (!d) return children;
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string line = readWhole(std::string("/proc/") + e->d_name + "/stat");
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) {
      children.insert(static_cast<pid_t>(std::atoi(e->d_name)));
    }
  }
  ::closedir(d);
  return children;
}

// For each mark, the processes alive (zombies do not count) whose environment holds
// DORVIK_TEST_MARK=mark: what a trial started, whatever it moved to. Waits up to `patience`
// for them to go.
inline std::map<std::string, std::vector<pid_t>> markedAlive(
    const std::vector<std::string>& marks, std::chrono::milliseconds patience = std::chrono::milliseconds(0)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::map<std::string, std::vector<pid_t>> found;
    DIR* d = ::opendir("/proc");
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      const std::string env = readWhole(std::string("/proc/") + e->d_name + "/environ");
      for (const std::string& mark : marks) {
        if (env.find("DORVIK_TEST_MARK=" + mark + '\0') == std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (!processGone(pid, std::chrono::milliseconds(0))) found[mark].push_back(pid);
      }
    }
    ::closedir(d);
    if (found.empty() || std::chrono::steady_clock::now() >= until) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace dorvik::testing
