#include "platform/exec/stop_on_signal.hpp"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

#include "platform/die_of_signal.hpp"
#include "platform/exec/runner.hpp"

namespace dorvik::exec {
namespace {

[[noreturn]] void stopAndDie(int sig) {
  terminateRunningChildren();
  dieOfSignal(sig);
}

}  // namespace

MaybeError stopChildrenOnSignal() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  if (const int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
    return Error("cannot block the stop signals: " + std::system_category().message(rc));
  }
  try {
    std::thread([set] {
      int sig = 0;
      while (sigwait(&set, &sig) != 0) {
      }
      stopAndDie(sig);
    }).detach();
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return Error(std::string("cannot start the signal thread: ") + e.what());
  }
  return std::nullopt;
}

}  // namespace dorvik::exec
