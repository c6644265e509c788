#include "platform/exec/inherited_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <system_error>

namespace dorvik::exec {

MaybeError resetInheritedSignals() {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // No flags either: an inherited SA_NOCLDWAIT would reap the tools as an ignore does.
  if (::sigaction(SIGCHLD, &dfl, nullptr) != 0) {
    return Error("cannot reset SIGCHLD: " + std::generic_category().message(errno));
  }
  sigset_t none;
  sigemptyset(&none);
  if (const int rc = pthread_sigmask(SIG_SETMASK, &none, nullptr); rc != 0) {
    return Error("cannot unblock the signals: " + std::generic_category().message(rc));
  }
  return std::nullopt;
}

}  // namespace dorvik::exec
