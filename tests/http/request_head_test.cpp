// The request head as it comes in: what is taken from it, whether it arrives whole or a byte
// at a time, and what is refused with which status.
#include "platform/http/request_head.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dorvik::http {
namespace {

using State = RequestHeadParser::State;

State feedWhole(RequestHeadParser& p, const std::string& bytes) { return p.feed(bytes); }

// Each one-byte view points at the loop variable, whose content changes on the next turn, so the
// parser passes only if it keeps its own copy of what it needs.
State feedByteByByte(RequestHeadParser& p, const std::string& bytes) {
  // The state for an empty input, where the loop does not run.
  State s = p.state();
  for (char c : bytes) s = p.feed(std::string_view(&c, 1));
  return s;
}

TEST(RequestHead, ReadsMethodPathAndTheHeadersWeUseWhateverTheChunks) {
  // %72 decodes to "r", giving "/metrics". The query is cut off and its invalid %zz does no harm.
  // Header names match in any case, and blanks around a value are removed.
  const std::string head =
      "GET /met%72ics?x=1&y=%zz HTTP/1.1\r\nHost: a\r\n"
      "x-prometheus-scrape-timeout-seconds:  4.5 \r\nAUTHORIZATION: Basic YTpi\r\n"
      "Range: bytes=0-10\r\naccept-encoding: gzip\r\n\r\n";
  // Both functions have the same signature, so the list holds function pointers and each parser is
  // fed in one piece, then byte by byte.
  for (auto feed : {feedWhole, feedByteByByte}) {
    RequestHeadParser p;
    ASSERT_EQ(feed(p, head), State::Done);
    EXPECT_EQ(p.request().method, "GET");
    EXPECT_EQ(p.request().path, "/metrics");
    EXPECT_EQ(p.request().scrapeTimeout, std::optional<std::string>("4.5"));
    EXPECT_EQ(p.request().authorization, std::optional<std::string>("Basic YTpi"));
    EXPECT_TRUE(p.request().acceptsGzip);
  }
  // Bare line feeds, HTTP/1.0, and what follows the head is not read.
  RequestHeadParser p;
  EXPECT_EQ(p.feed("HEAD / HTTP/1.0\n\nbody bytes"), State::Done);
  EXPECT_EQ(p.request().method, "HEAD");
  EXPECT_FALSE(p.request().scrapeTimeout.has_value());
  EXPECT_FALSE(p.request().acceptsGzip);
}

TEST(RequestHead, IncompleteHeadWantsMore) {
  RequestHeadParser p;
  EXPECT_EQ(p.feed("GET /metrics HTTP/1.1\r\nHost: a\r\n"), State::NeedMore);
  // The carriage return alone does not end the head; the parser has to remember it until the line
  // feed arrives.
  EXPECT_EQ(p.feed("\r"), State::NeedMore);
  EXPECT_EQ(p.feed("\n"), State::Done);
}

TEST(RequestHead, RefusedWithTheStatusThatSaysWhy) {
  struct Case {
    std::string bytes;
    int status;
  };
  // Bad syntax gives 400, a request line over the limit 414 and headers over the limit 431. The
  // two entries without a final line end show that size is checked while bytes come in.
  const Case cases[] = {
      {"NONSENSE\r\n\r\n", 400},
      {"GET /metrics\r\n\r\n", 400},
      {"GET metrics HTTP/1.1\r\n\r\n", 400},
      {"GET http://host/metrics HTTP/1.1\r\n\r\n", 400},
      {"GET /metrics HTTP/2.0\r\n\r\n", 400},
      {"GET /a b HTTP/1.1\r\n\r\n", 400},
      {"G(T /metrics HTTP/1.1\r\n\r\n", 400},
      {"GET /%2 HTTP/1.1\r\n\r\n", 400},
      {"GET /%00 HTTP/1.1\r\n\r\n", 400},
      {"GET /%1b[2J HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n folded: header\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
      {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n", 400},  // a TLS hello
      {"GET /" + std::string(64 * 1024, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"GET /" + std::string(9000, 'a'), 414},  // refused before the line ends
      {"GET / HTTP/1.1\r\nX: " + std::string(16 * 1024, 'b') + "\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\n" + std::string(20000, 'x'), 431},
  };
  for (const Case& c : cases) {
    for (auto feed : {feedWhole, feedByteByByte}) {
      RequestHeadParser p;
      // Byte by byte, the rest of the input is still fed after the refusal and the last state is
      // returned, so a refusal has to be final.
      EXPECT_EQ(feed(p, c.bytes), State::Refused) << c.bytes.substr(0, 60);
      EXPECT_EQ(p.refusal(), c.status) << c.bytes.substr(0, 60);
    }
  }
}

TEST(RequestHead, EndlessBytesWithoutALineEndAreRefusedAtTheLimit) {
  // The first limit applies to the request line: "GET /" is 5 bytes and each chunk adds 10, so ten
  // chunks make 105 and pass 100. The check below allows one chunk more.
  RequestHeadParser p(HeadLimits{100, 200});
  const std::string chunk(10, 'a');
  State s = p.feed("GET /");
  int chunks = 0;
  // The bound of 1000 ends the loop even if the parser never refuses.
  while (s == State::NeedMore && chunks < 1000) {
    s = p.feed(chunk);
    ++chunks;
  }
  EXPECT_EQ(s, State::Refused);
  EXPECT_EQ(p.refusal(), 414);
  EXPECT_LE(chunks, 11);
}

}  // namespace
}  // namespace dorvik::http
