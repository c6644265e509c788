#pragma once
// What the HTTP server did with the requests it was sent, counted since it started: a plain
// record the exporter's exposition reads, so that operators see refusals as they happen.
#include <cstdint>

namespace dorvik::http {

struct RequestStats {
  std::uint64_t served = 0;     // answered by the handler, whatever the status it chose
  std::uint64_t busy = 0;       // answered 503 at once: as many requests as allowed were in service
  std::uint64_t malformed = 0;  // answered 400, 414 or 431: not a request that could be read
  std::uint64_t dropped = 0;    // closed unanswered: not read (or its answer not taken) in time,
                                // or closed to make room for a newer connection
  std::uint64_t tlsFailed = 0;  // the TLS handshake failed (plain HTTP to a TLS listener among them)
};

}  // namespace dorvik::http
