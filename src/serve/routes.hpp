#pragma once
// What the exporter answers to each request, apart from the HTTP library that carries it:
// GET and HEAD of "/" and "/metrics", 404 for any other path, 405 for any other method.
// No answer quotes the request.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/http_server.hpp"

namespace dorvik::serve {

using http::HttpReply;
using http::HttpRequest;

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
// Prometheus sends its scrape timeout in this header; without it a scrape waits this long.
inline constexpr std::string_view kScrapeTimeoutHeader = "X-Prometheus-Scrape-Timeout-Seconds";
inline constexpr std::chrono::milliseconds kDefaultScrapeTimeout{10'000};

// The wait a scrape may take: the header's seconds when it is a finite number from 0.001
// to 3600, else the default.
std::chrono::milliseconds scrapeTimeout(const std::optional<std::string>& header);

// Runs or joins one cycle; null when none ended within the timeout.
using ScrapeFn = std::function<std::shared_ptr<const std::string>(std::chrono::milliseconds)>;

HttpReply answer(const HttpRequest& request, const ScrapeFn& scrape);

// The body of an error status the HTTP library answers by itself (400, 413, 414, ...).
std::string errorText(int status);

}  // namespace dorvik::serve
