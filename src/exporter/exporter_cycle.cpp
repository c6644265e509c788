#include "exporter/exporter_cycle.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "encode/exporter_text.hpp"
#include "encode/prometheus_text.hpp"
#include "serve/request_stats_text.hpp"

namespace dorvik::serve {
namespace {

OwnProcessStatus ownProcessStatus(const sysinfo::OwnProcess& p) {
  return OwnProcessStatus{p.cpuSeconds, p.residentBytes, p.virtualBytes, p.openFds, p.maxFds, p.startTimeSeconds};
}

}  // namespace

std::string compilerName() {
#if defined(__clang__)
  return "clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
         std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
  return "gcc " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
         std::to_string(__GNUC_PATCHLEVEL__);
#else
  return "";
#endif
}

ScrapeCoordinator::Cycle exporterCycle(std::shared_ptr<Collector> collector, std::string version,
                                       RequestStatsFn requestStats) {
  ExporterStatus identity;
  identity.Version = std::move(version);
  identity.Compiler = compilerName();
  return [collector = std::move(collector), identity = std::move(identity),
          requestStats = std::move(requestStats)]() -> std::string {
    const auto started = std::chrono::steady_clock::now();
    // The cycle's error names which probes failed; their figures are left out of the
    // exposition, which is what a Prometheus user sees of it.
    const auto [snapshot, err] = collector->Collect();
    (void)err;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string text = encodePrometheus(snapshot, seconds);

    // After the cycle, so that its CPU time counts.
    ExporterStatus status = identity;
    const Result<sysinfo::OwnProcess> own = collector->deps.sys->ownProcess();
    status.ProcessRead = own.ok();
    status.Process = ownProcessStatus(own.value);
    text += encodeExporterStatus(status);
    // As they stand at the end of the cycle: every scraper that shares this result sees them.
    text += encodeRequestStats(requestStats ? requestStats() : http::RequestStats{});
    return text;
  };
}

}  // namespace dorvik::serve
