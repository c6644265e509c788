#include "exporter/exporter_cycle.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "encode/prometheus_text.hpp"

namespace dorvik::serve {

ScrapeCoordinator::Cycle exporterCycle(std::shared_ptr<Collector> collector) {
  return [collector = std::move(collector)]() -> std::string {
    const auto started = std::chrono::steady_clock::now();
    // The cycle's error names which probes failed; their figures are left out of the
    // exposition, which is what a Prometheus user sees of it.
    const auto [snapshot, err] = collector->Collect();
    (void)err;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return encodePrometheus(snapshot, seconds);
  };
}

}  // namespace dorvik::serve
