#include "platform/tui/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include "platform/errno_text.hpp"
#include "platform/tui/terminal.hpp"

namespace dorvik::tui::signals {
namespace {

// SIGQUIT asks to quit (with a core dump): the tools are ended first, as for the others.
constexpr std::array<int, 4> kTerminating{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 5> kCrash{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kHandled = 1 + kTerminating.size() + kCrash.size();

// Written before the handlers are installed. A handler runs on any thread, so it reads them
// only after an acquire of the atomic that was stored last (lock-free atomics are safe there).
int g_inputFd = -1;
int g_outputFd = -1;
termios g_saved{};
const char* g_sequence = nullptr;
std::size_t g_sequenceLen = 0;
std::atomic<int> g_wakeFd{-1};
std::array<int, kHandled> g_signals{};
std::array<struct sigaction, kHandled> g_previous{};
bool g_installed = false;

std::atomic<bool> g_armed{false};
std::atomic<int> g_pending{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Async-signal-safe: write() and tcsetattr() only.
void restoreFromHandler() {
  if (!g_armed.exchange(false, std::memory_order_acq_rel)) return;
  const char* p = g_sequence;
  std::size_t left = g_sequenceLen;
  while (left > 0) {
    const ssize_t n = ::write(g_outputFd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::tcsetattr(g_inputFd, TCSANOW, &g_saved);
}

void resetAndRaise(int sig) {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Still blocked inside its own handler: delivered, with the default action, on return.
  ::raise(sig);
}

void notifyLoop(int sig) {
  const unsigned char byte = static_cast<unsigned char>(sig);
  const ssize_t n = ::write(g_wakeFd.load(std::memory_order_acquire), &byte, 1);
  (void)n;  // a full pipe already holds a wake-up
}

void onWindowChange(int sig) {
  const int saved = errno;
  notifyLoop(sig);
  errno = saved;
}

// A later one is ignored: the orderly way out is under way, and it ends the tools before the
// process dies of the first.
void onTerminate(int sig) {
  const int saved = errno;
  int none = 0;
  if (g_pending.compare_exchange_strong(none, sig)) notifyLoop(sig);
  errno = saved;
}

void onCrash(int sig) {
  restoreFromHandler();
  resetAndRaise(sig);
}

MaybeError installOne(std::size_t slot, int sig, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(sig, &action, &g_previous[slot]) != 0) {
    return Error("cannot install a signal handler: " + errnoText(errno));
  }
  g_signals[slot] = sig;
  return std::nullopt;
}

}  // namespace

MaybeError install(const Restore& restore, int wakeFd) {
  if (g_installed) return Error("signal handlers are installed already");
  g_inputFd = restore.inputFd;
  g_outputFd = restore.outputFd;
  g_saved = restore.saved;
  g_sequence = restore.sequence.data();
  g_sequenceLen = restore.sequence.size();
  g_pending = 0;
  g_armed = false;
  g_wakeFd.store(wakeFd, std::memory_order_release);
  g_signals.fill(0);

  std::size_t slot = 0;
  MaybeError err = installOne(slot++, SIGWINCH, onWindowChange);
  for (int sig : kTerminating) {
    if (!err) err = installOne(slot++, sig, onTerminate);
  }
  for (int sig : kCrash) {
    if (!err) err = installOne(slot++, sig, onCrash);
  }
  g_installed = true;
  if (err) uninstall();
  return err;
}

void uninstall(bool leaveTerminatingIgnored) {
  if (!g_installed) return;
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t slot = 0; slot < kHandled; ++slot) {
    if (g_signals[slot] == 0) continue;
    const bool terminating = std::find(kTerminating.begin(), kTerminating.end(), g_signals[slot]) != kTerminating.end();
    ::sigaction(g_signals[slot], leaveTerminatingIgnored && terminating ? &ignore : &g_previous[slot], nullptr);
  }
  g_signals.fill(0);
  g_installed = false;
}

void arm() { g_armed.store(true, std::memory_order_release); }
void disarm() { g_armed.store(false, std::memory_order_release); }

int takePendingSignal() { return g_pending.exchange(0); }

int pendingSignal() { return g_pending.load(); }

}  // namespace dorvik::tui::signals
