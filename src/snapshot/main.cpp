// dorvik-snapshot: one snapshot of the machine as a JSON object on standard output, so that
// each figure can be compared with the system's own tools, and tests can read a snapshot whole.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/startup.hpp"
#include "collect/snapshot_json.hpp"
#include "platform/exec/stop_on_signal.hpp"

namespace {

// The dashboard's refresh period: rates are measured over the same span as on its screen.
constexpr std::chrono::seconds kBetweenCycles{1};

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "dorvik-snapshot: %s\n", text.c_str());
  dorvik::leaveProcess(1);
}

}  // namespace

int main(int argc, char**) {
  using namespace dorvik;
  if (argc > 1) fail("takes no arguments (usage: dorvik-snapshot)");
  std::shared_ptr<Collector> collector = startUp();
  // Before the first cycle starts the workers, so that none of them takes a stop signal.
  if (MaybeError err = exec::stopChildrenOnSignal()) fail(err->text());

  // The first cycle only primes the counters that rates are measured from.
  collector->Collect();
  std::this_thread::sleep_for(kBetweenCycles);
  const auto [snap, err] = collector->Collect();

  // A cycle's error is part of the snapshot; only failing to hand the snapshot over fails.
  const std::string json = snapshotJSON(snap, err);
  errno = 0;
  const bool written = std::fwrite(json.data(), 1, json.size(), stdout) == json.size() &&
                       std::fflush(stdout) == 0;
  if (!written) {
    fail(std::string("cannot write the snapshot: ") + (errno != 0 ? std::strerror(errno) : "write error"));
  }
  leaveProcess(0);
}
