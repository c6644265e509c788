// Tools of shapes a shell cannot make, for the runner's tests and benchmarks (Linux):
//   tool_shapes vfork-hold READY     a tool whose vfork child never execs, so the tool cannot be
//                                    stopped; the child starts a grandchild in a session of its
//                                    own, which creates READY and sleeps
//   tool_shapes clear-subreaper READY  a tool that stops reaping its own orphans, then leaves one
//                                    (in a session of its own, creating READY) and hangs
//   tool_shapes crowd N FD           N processes asleep, this one and N-1 children that die with
//                                    it; writes "r" to FD once all are there (tests/support/crowd.hpp)
#if defined(__linux__)
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A copy of this process that does not share its memory: safe from a vfork child.
pid_t plainFork() { return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }

[[noreturn]] void sleeperInOwnSession(const char* ready) {
  ::setsid();
  const int fd = ::open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("3600"), nullptr};
  ::execvp("sleep", argv);
  ::_exit(127);
}

void waitFor(const char* path) {
  while (::access(path, F_OK) != 0) ::usleep(10000);
}

int vforkHold(const char* ready) {
  const pid_t child = vfork();
  if (child == 0) {
    if (plainFork() == 0) sleeperInOwnSession(ready);
    for (;;) ::pause();
  }
  return child < 0 ? 1 : 0;
}

int clearSubreaper(const char* ready) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::fork() == 0) sleeperInOwnSession(ready);
    ::_exit(0);
  }
  waitFor(ready);
  for (;;) ::pause();
}

int crowd(long count, int readyFd) {
  const pid_t leader = ::getpid();
  for (long i = 1; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != leader) ::_exit(0);
      for (;;) ::pause();
    }
  }
  const char ready = 'r';
  if (::write(readyFd, &ready, 1) != 1) return 1;
  ::close(readyFd);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "vfork-hold") == 0) return vforkHold(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "clear-subreaper") == 0) return clearSubreaper(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "crowd") == 0) return crowd(std::atol(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: tool_shapes vfork-hold|clear-subreaper READY | crowd N FD\n");
  return 2;
}
#else
int main() { return 2; }
#endif
