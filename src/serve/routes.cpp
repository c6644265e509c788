#include "serve/routes.hpp"

#include <cmath>

#include "platform/text.hpp"

namespace dorvik::serve {
namespace {

constexpr std::string_view kIndexPage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Dorvik Status exporter</title></head>\n"
    "<body><h1>Dorvik Status exporter</h1>\n"
    "<p>The figures of this machine for Prometheus: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";

HttpReply text(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = "text/plain; charset=utf-8";
  reply.body = std::move(body);
  return reply;
}

}  // namespace

std::chrono::milliseconds scrapeTimeout(const std::optional<std::string>& header) {
  if (!header) return kDefaultScrapeTimeout;
  const std::optional<double> seconds = text::parseReal(text::trim(*header));
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0.001 || *seconds > 3600) return kDefaultScrapeTimeout;
  return std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
}

HttpReply answer(const HttpRequest& request, const ScrapeFn& scrape) {
  const bool known = request.path == "/" || request.path == "/metrics";
  if (!known) return text(404, "not found: this exporter serves /metrics\n");
  if (request.method != "GET" && request.method != "HEAD") {
    HttpReply reply = text(405, "method not allowed: GET or HEAD\n");
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return reply;
  }
  if (request.path == "/") {
    HttpReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = std::string(kIndexPage);
    return reply;
  }
  const std::chrono::milliseconds timeout = scrapeTimeout(request.scrapeTimeout);
  std::shared_ptr<const std::string> body = scrape(timeout);
  if (!body) {
    // The cycle goes on and ends its tools under their own deadlines; this scrape fails.
    HttpReply reply = text(503, "the collection did not finish within the scrape timeout\n");
    reply.headers.emplace_back("Retry-After", "1");
    return reply;
  }
  HttpReply reply;
  reply.contentType = std::string(kMetricsContentType);
  reply.body = *body;
  return reply;
}

std::string errorText(int status) {
  switch (status) {
    case 400: return "bad request\n";
    case 404: return "not found\n";
    case 405: return "method not allowed\n";
    case 413: return "request body too large\n";
    case 414: return "request line too long\n";
    default: return status >= 500 ? "server error\n" : "request refused\n";
  }
}

}  // namespace dorvik::serve
