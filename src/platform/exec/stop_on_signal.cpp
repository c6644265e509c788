#include "platform/exec/stop_on_signal.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/die_of_signal.hpp"
#include "platform/exec/runner.hpp"

namespace dorvik::exec {
namespace {

// `end` is called with the signal after the tools are gone and must not return.
template <typename End>
MaybeError endOnStopSignal(const End& end) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  if (const int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
    return Error("cannot block the stop signals: " + std::system_category().message(rc));
  }
  try {
    std::thread([set, end] {
      int sig = 0;
      while (sigwait(&set, &sig) != 0) {
      }
      terminateRunningChildren();
      end(sig);
    }).detach();
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return Error(std::string("cannot start the signal thread: ") + e.what());
  }
  return std::nullopt;
}

}  // namespace

MaybeError stopChildrenOnSignal() {
  return endOnStopSignal([](int sig) { dieOfSignal(sig); });
}

MaybeError exitOnSignal(std::function<int(int signal)> statusFor) {
  return endOnStopSignal([statusFor = std::move(statusFor)](int sig) {
    const int status = statusFor(sig);
    std::fflush(stdout);
    std::fflush(stderr);
    // Without destructors: the collection workers and the server's threads may be using
    // what they would tear down.
    std::_Exit(status);
  });
}

}  // namespace dorvik::exec
