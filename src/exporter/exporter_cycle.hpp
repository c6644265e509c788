#pragma once
// The exporter's collection cycle: one Collect on the Collector kept for the whole run, so
// that caches and rates work as in the dashboard, encoded in the text exposition format.
#include <memory>

#include "collect/collector.hpp"
#include "serve/scrape_coordinator.hpp"

namespace dorvik::serve {

ScrapeCoordinator::Cycle exporterCycle(std::shared_ptr<Collector> collector);

}  // namespace dorvik::serve
