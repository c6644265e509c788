#include "platform/die_of_signal.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

namespace dorvik {

void dieOfSignal(int sig) {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);  // only if the signal did not end the process
}

}  // namespace dorvik
