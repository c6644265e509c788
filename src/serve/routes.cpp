#include "serve/routes.hpp"

#include <algorithm>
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

std::chrono::milliseconds scrapeTimeout(const std::optional<std::string>& header, std::chrono::milliseconds offset) {
  if (!header) return kDefaultScrapeTimeout;
  const std::optional<double> seconds = text::parseReal(text::trim(*header));
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0.001 || *seconds > 3600) return kDefaultScrapeTimeout;
  const std::chrono::milliseconds given(static_cast<long long>(*seconds * 1000));
  return std::max(given - offset, given / 2);
}

HttpReply answer(const HttpRequest& request, const Routes& routes) {
  if (routes.access) {
    switch (routes.access(request)) {
      case Access::Allowed: break;
      case Access::Denied: {
        HttpReply reply = text(401, "unauthorized\n");
        reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"dorvik-exporter\", charset=\"UTF-8\"");
        return reply;
      }
      case Access::Unavailable: return text(500, "the web configuration cannot be read\n");
    }
  }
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
  HttpReply reply;
  reply.contentType = std::string(kMetricsContentType);
  // The headers of a scrape, without the cost of one.
  if (request.method == "HEAD") return reply;
  std::shared_ptr<const std::string> body =
      routes.scrape(scrapeTimeout(request.scrapeTimeout, routes.timeoutOffset), request.peer);
  if (!body) {
    // The cycle goes on and ends its tools under their own deadlines; this scrape fails.
    HttpReply failed = text(503, "the collection did not finish within the scrape timeout\n");
    failed.headers.emplace_back("Retry-After", "1");
    return failed;
  }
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
    case 431: return "request headers too large\n";
    case 503: return "too many requests at once; try again\n";
    default: return status >= 500 ? "server error\n" : "request refused\n";
  }
}

}  // namespace dorvik::serve
