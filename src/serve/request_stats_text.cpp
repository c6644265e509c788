#include "serve/request_stats_text.hpp"

#include <cstdint>
#include <utility>

namespace dorvik::serve {

std::string encodeRequestStats(const http::RequestStats& stats) {
  const std::pair<const char*, std::uint64_t> outcomes[] = {
      {"served", stats.served},        {"busy", stats.busy}, {"malformed", stats.malformed}, {"dropped", stats.dropped},
      {"tls_failed", stats.tlsFailed},
  };
  std::string out =
      "# HELP dorvik_exporter_requests_total HTTP requests by outcome: served (answered, whatever the status), "
      "busy (503 at once, too many in service), malformed (400, 414, 431), dropped (closed unanswered at a "
      "deadline or for a newer connection), tls_failed (no TLS handshake).\n"
      "# TYPE dorvik_exporter_requests_total counter\n";
  for (const auto& [outcome, count] : outcomes) {
    out += "dorvik_exporter_requests_total{outcome=\"";
    out += outcome;
    out += "\"} " + std::to_string(count) + "\n";
  }
  return out;
}

}  // namespace dorvik::serve
