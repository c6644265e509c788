#pragma once
// What the exporter answers to each request, apart from the HTTP server that carries it:
// GET and HEAD of "/" and "/metrics", 404 for any other path, 405 for any other method, and
// 401 before any of them when the web configuration has users and the request is not one of
// them. HEAD runs no cycle. No answer quotes the request.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http_server.hpp"

namespace dorvik::serve {

using http::HttpReply;
using http::HttpRequest;

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
// Without Prometheus's scrape timeout header a scrape waits this long.
inline constexpr std::chrono::milliseconds kDefaultScrapeTimeout{10'000};
// What is taken off Prometheus's timeout, so that a 503 arrives before Prometheus gives up.
inline constexpr std::chrono::milliseconds kDefaultTimeoutOffset{500};

// The wait a scrape may take: the header's seconds, when a finite number from 0.001 to 3600,
// less `offset` but never less than half of them; else the default.
std::chrono::milliseconds scrapeTimeout(const std::optional<std::string>& header,
                                        std::chrono::milliseconds offset = kDefaultTimeoutOffset);

// Runs or joins one cycle for a scraper (its address); null when none ended within the timeout.
using ScrapeFn = std::function<std::shared_ptr<const std::string>(std::chrono::milliseconds, const std::string&)>;

enum class Access {
  Allowed,
  Denied,       // 401
  Unavailable,  // 500: the web configuration cannot be read now
};
using AccessFn = std::function<Access(const HttpRequest&)>;

struct Routes {
  ScrapeFn scrape;
  std::chrono::milliseconds timeoutOffset = kDefaultTimeoutOffset;
  AccessFn access;  // empty: every request is allowed
};

HttpReply answer(const HttpRequest& request, const Routes& routes);

// The body of an error status the HTTP server answers by itself (400, 414, 431, 503, ...).
std::string errorText(int status);

}  // namespace dorvik::serve
