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
  ScrapeFn fn() {
    return [this](milliseconds timeout) {
      waits.push_back(timeout);
      return body;
    };
  }
};

std::string header(const HttpReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  return "";
}

TEST(Routes, MetricsRunsOneScrapeWithTheExpositionContentType) {
  for (const char* method : {"GET", "HEAD"}) {
    RecordingScrape scrape;
    const HttpReply reply = answer({method, "/metrics", std::nullopt}, scrape.fn());
    EXPECT_EQ(reply.status, 200) << method;
    EXPECT_EQ(reply.contentType, "text/plain; version=0.0.4; charset=utf-8") << method;
    EXPECT_EQ(reply.body, "dorvik_health_score 97\n") << method;
    EXPECT_EQ(scrape.waits, std::vector<milliseconds>{milliseconds(10'000)}) << method;
  }
}

TEST(Routes, IndexLinksToMetricsWithoutACycle) {
  for (const char* method : {"GET", "HEAD"}) {
    RecordingScrape scrape;
    const HttpReply reply = answer({method, "/", std::nullopt}, scrape.fn());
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
      {"GET", "/metrics/", 404},      {"GET", "/../metrics", 404}, {"GET", "/etc/passwd", 404},
      {"GET", "//metrics", 404},      {"GET", "", 404},            {"GET", "/METRICS", 404},
      {"POST", "/missing", 404},      {"POST", "/metrics", 405},   {"PUT", "/", 405},
      {"DELETE", "/metrics", 405},    {"OPTIONS", "/", 405},       {"PATCH", "/metrics", 405},
      {"get", "/metrics", 405},
  };
  for (const Case& c : cases) {
    RecordingScrape scrape;
    const HttpReply reply = answer({c.method, c.path, std::nullopt}, scrape.fn());
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    EXPECT_TRUE(scrape.waits.empty()) << c.method << " " << c.path;
    EXPECT_EQ(header(reply, "Allow"), c.status == 405 ? "GET, HEAD" : "") << c.method << " " << c.path;
  }
}

TEST(Routes, NoAnswerQuotesTheRequest) {
  const std::string path = "/\x1b[31m<script>alert(1)</script>";
  RecordingScrape scrape;
  for (const char* method : {"GET", "POST"}) {
    const HttpReply reply = answer({method, path, std::string("\x1b[2J")}, scrape.fn());
    EXPECT_EQ(reply.body.find("script"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find('\x1b'), std::string::npos) << reply.body;
  }
}

TEST(Routes, ScrapeThatTimesOutIsUnavailable) {
  const ScrapeFn never = [](milliseconds) { return std::shared_ptr<const std::string>(); };
  const HttpReply reply = answer({"GET", "/metrics", std::string("0.5")}, never);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
  EXPECT_FALSE(reply.body.empty());
}

TEST(Routes, ScrapeTimeoutFromPrometheusHeader) {
  struct Case {
    std::optional<std::string> header;
    long long ms;
  };
  const Case cases[] = {
      {std::nullopt, 10'000}, {"10", 10'000},       {"9.5", 9'500},     {" 2 ", 2'000},   {"0.25", 250},
      {"3600", 3'600'000},    {"0.001", 1},         {"0", 10'000},      {"-5", 10'000},   {"3601", 10'000},
      {"nan", 10'000},        {"inf", 10'000},      {"1e400", 10'000},  {"", 10'000},     {"10s", 10'000},
      {"0x10", 10'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrapeTimeout(c.header).count(), c.ms) << c.header.value_or("(none)");
  }
  RecordingScrape scrape;
  (void)answer({"GET", "/metrics", std::string("4")}, scrape.fn());
  EXPECT_EQ(scrape.waits, std::vector<milliseconds>{milliseconds(4'000)});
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
