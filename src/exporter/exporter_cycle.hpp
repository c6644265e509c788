#pragma once
// The exporter's collection cycle: one Collect on the Collector kept for the whole run, so
// that caches and rates work as in the dashboard, encoded in the text exposition format,
// followed by the exporter's own families (its build and its process) and the HTTP server's
// request counts.
#include <functional>
#include <memory>
#include <string>

#include "collect/collector.hpp"
#include "platform/http/request_stats.hpp"
#include "serve/scrape_coordinator.hpp"

namespace dorvik::serve {

// `version` is the program's, for dorvik_exporter_build_info; `requestStats` gives the HTTP
// server's counts at the end of each cycle.
using RequestStatsFn = std::function<http::RequestStats()>;

ScrapeCoordinator::Cycle exporterCycle(std::shared_ptr<Collector> collector, std::string version,
                                       RequestStatsFn requestStats);

// "gcc 12.2.0", "clang 17.0.6": the compiler this was built with.
std::string compilerName();

}  // namespace dorvik::serve
