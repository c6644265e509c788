// --listen addresses: the forms a user writes, and the mistakes that must stop the program.
#include "serve/listen_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dorvik::serve {
namespace {

TEST(ListenAddress, DefaultIsLoopbackOnThePortInTheExporterRange) {
  const ListenAddress address = defaultListenAddress();
  EXPECT_EQ(address.host, "127.0.0.1");
  EXPECT_GE(address.port, 9100);
  EXPECT_LE(address.port, 9999);
  EXPECT_FALSE(address.ipv6);
}

TEST(ListenAddress, AcceptedForms) {
  struct Case {
    std::string text, host;
    int port;
    bool ipv6;
    std::string shown;
  };
  const Case cases[] = {
      {"127.0.0.1:9741", "127.0.0.1", 9741, false, "127.0.0.1:9741"},
      {":9100", "0.0.0.0", 9100, false, "0.0.0.0:9100"},
      {"0.0.0.0:1", "0.0.0.0", 1, false, "0.0.0.0:1"},
      {"localhost:65535", "127.0.0.1", 65535, false, "127.0.0.1:65535"},
      {"192.168.1.20:8080", "192.168.1.20", 8080, false, "192.168.1.20:8080"},
      {"[::1]:9741", "::1", 9741, true, "[::1]:9741"},
      {"[::]:9741", "::", 9741, true, "[::]:9741"},
  };
  for (const Case& c : cases) {
    const Result<ListenAddress> got = parseListenAddress(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.err->text();
    EXPECT_EQ(got.value.host, c.host) << c.text;
    EXPECT_EQ(got.value.port, c.port) << c.text;
    EXPECT_EQ(got.value.ipv6, c.ipv6) << c.text;
    EXPECT_EQ(formatListenAddress(got.value), c.shown) << c.text;
  }
}

TEST(ListenAddress, RefusedForms) {
  struct Case {
    std::string text, why;
  };
  const Case cases[] = {
      {"", "expected HOST:PORT"},
      {"9741", "expected HOST:PORT"},
      {"127.0.0.1", "expected HOST:PORT"},
      {"127.0.0.1:", "port"},
      {"127.0.0.1:0", "port"},
      {"127.0.0.1:65536", "port"},
      {"127.0.0.1:+80", "port"},
      {"127.0.0.1:80 ", "port"},
      {"127.0.0.1:99999999999999999999", "port"},
      {"1.2.3:80", "IPv4"},
      {"example.com:80", "IPv4"},
      {"::1:9741", "brackets"},
      {"[::1]", "expected HOST:PORT"},
      {"[::1:9741", "bracket"},
      {"[127.0.0.1]:80", "IPv6"},
      {"[]:80", "empty host"},
  };
  for (const Case& c : cases) {
    const Result<ListenAddress> got = parseListenAddress(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_NE(got.err->text().find(c.why), std::string::npos) << c.text << ": " << got.err->text();
    EXPECT_EQ(got.err->text().find('\n'), std::string::npos) << c.text;
  }
}

TEST(ListenAddress, ErrorQuotesHostileInputHarmlessly) {
  const std::string hostile = "\x1b]0;owned\x07\n" + std::string(200, 'x') + ":80";
  const Result<ListenAddress> got = parseListenAddress(hostile);
  ASSERT_FALSE(got.ok());
  const std::string& text = got.err->text();
  for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << text;
  EXPECT_NE(text.find("\\x1b]0;owned\\x07\\x0a"), std::string::npos) << text;
  EXPECT_LT(text.size(), 200u) << text;
}

}  // namespace
}  // namespace dorvik::serve
