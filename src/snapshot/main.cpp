// dorvik-snapshot: one snapshot of the machine on standard output: a JSON object, so that each
// figure can be compared with the system's own tools and tests can read a snapshot whole, or
// the Prometheus text, for a node exporter's textfile collector or a job run by cron or launchd.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "encode/prometheus_text.hpp"
#include "encode/snapshot_json.hpp"
#include "platform/exec/stop_on_signal.hpp"
#include "runtime/startup.hpp"
#include "snapshot/snapshot_args.hpp"

// CMake passes the project's version; a compile outside it (the macOS compile check) has none.
#ifndef DORVIK_VERSION
#define DORVIK_VERSION "unknown"
#endif

namespace {

// The dashboard's refresh period: rates are measured over the same span as on its screen.
constexpr std::chrono::seconds kBetweenCycles{1};

[[noreturn]] void fail(const std::string& text, int status = 1) {
  std::fprintf(stderr, "dorvik-snapshot: %s\n", text.c_str());
  dorvik::leaveProcess(status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dorvik;
  const Result<SnapshotArgs> args = parseSnapshotArgs(std::vector<std::string_view>(argv + 1, argv + argc));
  if (!args.ok()) fail(args.errorText(), 2);
  if (args.value.action == SnapshotArgs::Action::Help) {
    std::fputs(snapshotUsage().c_str(), stdout);
    leaveProcess(0);
  }
  if (args.value.action == SnapshotArgs::Action::Version) {
    std::fputs("dorvik-snapshot " DORVIK_VERSION "\n", stdout);
    leaveProcess(0);
  }
  std::shared_ptr<Collector> collector = startUp();
  // Before the first cycle starts the workers, so that none of them takes a stop signal.
  if (MaybeError err = exec::stopChildrenOnSignal()) fail(err->text());

  // The first cycle only primes the counters that rates are measured from.
  collector->Collect();
  std::this_thread::sleep_for(kBetweenCycles);
  const MonotonicTime started = monotonicNow();
  const auto [snap, err] = collector->Collect();
  const double collectSeconds = std::chrono::duration<double>(monotonicNow() - started).count();

  // A cycle's error is part of the snapshot; only failing to hand the snapshot over fails.
  const std::string text = args.value.format == SnapshotFormat::prometheus ? encodePrometheus(snap, collectSeconds)
                                                                           : snapshotJSON(snap, err);
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (!written) {
    // strerror's buffer may be shared with the collection's threads; the category's text is not.
    const int err = errno;
    fail("cannot write the snapshot: " +
         (err != 0 ? std::generic_category().message(err) : std::string("write error")));
  }
  leaveProcess(0);
}
