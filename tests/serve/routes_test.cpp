// What each request is answered with, and how long a scrape may wait for its cycle.
#include "serve/routes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik::serve {
namespace {

using std::chrono::milliseconds;

struct RecordingScrape {
  std::vector<milliseconds> waits;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>("dorvik_health_score 97\n");
  Routes fn() {
    Routes routes;
    routes.scrape = [this](milliseconds timeout, const std::string&) {
      waits.push_back(timeout);
      return body;
    };
    return routes;
  }
};

HttpRequest get(std::string method, std::string path, std::optional<std::string> timeout = std::nullopt) {
  HttpRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.scrapeTimeout = std::move(timeout);
  return r;
}

std::string header(const HttpReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  return "";
}

TEST(Routes, MetricsRunsOneScrapeWithTheExpositionContentType) {
  RecordingScrape scrape;
  const HttpReply reply = answer(get("GET", "/metrics"), scrape.fn());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(reply.body, "dorvik_health_score 97\n");
  EXPECT_EQ(scrape.waits, std::vector<milliseconds>{milliseconds(10'000)});
}

TEST(Routes, HeadOfMetricsRunsNoCycle) {
  RecordingScrape scrape;
  const HttpReply reply = answer(get("HEAD", "/metrics"), scrape.fn());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_TRUE(reply.body.empty());
  EXPECT_TRUE(scrape.waits.empty());
}

TEST(Routes, IndexLinksToMetricsWithoutACycle) {
  for (const char* method : {"GET", "HEAD"}) {
    RecordingScrape scrape;
    const HttpReply reply = answer(get(method, "/"), scrape.fn());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
    EXPECT_NE(reply.body.find("<a href=\"/metrics\">"), std::string::npos) << reply.body;
    EXPECT_TRUE(scrape.waits.empty());
  }
}

TEST(Routes, OtherPathsAndMethodsAreRefusedWithoutACycle) {
  struct Case {
    std::string method, path;
    int status;
  };
  const Case cases[] = {
      {"GET", "/metrics/", 404}, {"GET", "/../metrics", 404}, {"GET", "/etc/passwd", 404}, {"GET", "//metrics", 404},
      {"GET", "", 404},          {"GET", "/METRICS", 404},    {"POST", "/missing", 404},   {"POST", "/metrics", 405},
      {"PUT", "/", 405},         {"DELETE", "/metrics", 405}, {"OPTIONS", "/", 405},       {"PATCH", "/metrics", 405},
      {"get", "/metrics", 405},
  };
  for (const Case& c : cases) {
    RecordingScrape scrape;
    const HttpReply reply = answer(get(c.method, c.path), scrape.fn());
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    EXPECT_TRUE(scrape.waits.empty()) << c.method << " " << c.path;
    EXPECT_EQ(header(reply, "Allow"), c.status == 405 ? "GET, HEAD" : "") << c.method << " " << c.path;
  }
}

TEST(Routes, NoAnswerQuotesTheRequest) {
  const std::string path = "/\x1b[31m<script>alert(1)</script>";
  RecordingScrape scrape;
  for (const char* method : {"GET", "POST"}) {
    const HttpReply reply = answer(get(method, path, std::string("\x1b[2J")), scrape.fn());
    EXPECT_EQ(reply.body.find("script"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find('\x1b'), std::string::npos) << reply.body;
  }
}

TEST(Routes, ScrapeThatTimesOutIsUnavailable) {
  Routes never;
  never.scrape = [](milliseconds, const std::string&) { return std::shared_ptr<const std::string>(); };
  const HttpReply reply = answer(get("GET", "/metrics", std::string("0.5")), never);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
  EXPECT_FALSE(reply.body.empty());
}

TEST(Routes, ScrapeTimeoutIsPrometheusHeaderLessTheOffset) {
  struct Case {
    std::optional<std::string> header;
    long long offsetMs, ms;
  };
  const Case cases[] = {
      {std::nullopt, 500, 10'000}, {"10", 500, 9'500},       {"9.5", 0, 9'500},
      {" 2 ", 500, 1'500},         {"1", 500, 500},          {"0.6", 500, 300},
      {"0.25", 500, 125},          {"3600", 500, 3'599'500}, {"0.001", 0, 1},
      {"10", 2'000, 8'000},        {"0", 500, 10'000},       {"-5", 500, 10'000},
      {"3601", 500, 10'000},       {"nan", 500, 10'000},     {"inf", 500, 10'000},
      {"1e400", 500, 10'000},      {"", 500, 10'000},        {"10s", 500, 10'000},
      {"0x10", 500, 10'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrapeTimeout(c.header, milliseconds(c.offsetMs)).count(), c.ms) << c.header.value_or("(none)");
  }
  RecordingScrape scrape;
  Routes routes = scrape.fn();
  routes.timeoutOffset = milliseconds(250);
  (void)answer(get("GET", "/metrics", std::string("4")), routes);
  EXPECT_EQ(scrape.waits, std::vector<milliseconds>{milliseconds(3'750)});
}

TEST(Routes, AccessIsCheckedBeforeAnyRoute) {
  struct Case {
    Access access;
    int status;
  };
  for (const Case& c : {Case{Access::Allowed, 200}, Case{Access::Denied, 401}, Case{Access::Unavailable, 500}}) {
    for (const char* path : {"/metrics", "/", "/missing"}) {
      RecordingScrape scrape;
      Routes routes = scrape.fn();
      routes.access = [&](const HttpRequest&) { return c.access; };
      const HttpReply reply = answer(get("GET", path), routes);
      const int expected = c.status == 200 && std::string(path) == "/missing" ? 404 : c.status;
      EXPECT_EQ(reply.status, expected) << path;
      EXPECT_EQ(header(reply, "WWW-Authenticate"),
                c.status == 401 ? "Basic realm=\"dorvik-exporter\", charset=\"UTF-8\"" : "");
      if (c.status != 200) {
        EXPECT_TRUE(scrape.waits.empty());
      }
    }
  }
}

TEST(Routes, ErrorTextsOfTheLibrarysOwnAnswers) {
  for (int status : {400, 404, 405, 413, 414, 431, 500, 503}) {
    const std::string body = errorText(status);
    EXPECT_FALSE(body.empty()) << status;
    EXPECT_EQ(body.back(), '\n') << status;
  }
  EXPECT_EQ(errorText(414), "request line too long\n");
}

}  // namespace
}  // namespace dorvik::serve
