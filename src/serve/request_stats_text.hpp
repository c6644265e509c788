#pragma once
// The HTTP server's request counts in the text exposition format: one counter family,
// dorvik_exporter_requests_total{outcome}, with every outcome present from the start so that
// rate() and increase() see the first refusal.
#include <string>

#include "platform/http/request_stats.hpp"

namespace dorvik::serve {

std::string encodeRequestStats(const http::RequestStats& stats);

}  // namespace dorvik::serve
