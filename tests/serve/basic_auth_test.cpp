// The Authorization header taken apart, and the users of the web configuration checked.
#include "serve/basic_auth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dorvik::serve {
namespace {

constexpr const char* kHash = "$2y$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.";

TEST(BasicAuth, HeaderDecodedOrRefused) {
  struct Case {
    std::string header;
    std::optional<std::pair<std::string, std::string>> got;
  };
  const Case cases[] = {
      {"Basic YWxpY2U6czNjcmV0IHBhc3M=", std::pair<std::string, std::string>{"alice", "s3cret pass"}},
      {"basic YWxpY2U6czNjcmV0IHBhc3M=", std::pair<std::string, std::string>{"alice", "s3cret pass"}},
      {"Basic YTpiOmM=", std::pair<std::string, std::string>{"a", "b:c"}},  // the password may hold a colon
      {"Basic Og==", std::pair<std::string, std::string>{"", ""}},
      {"Basic YWxpY2U=", std::nullopt},  // no colon
      {"Basic YWxpY2U6czNjcmV0IHBhc3M", std::nullopt},  // padding missing
      {"Basic YWx=ZTpi", std::nullopt},                // padding inside
      {"Basic YWxp*2U6", std::nullopt},
      {"Bearer YWxpY2U6czNjcmV0IHBhc3M=", std::nullopt},
      {"Basic", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Credentials> got = parseBasicAuthorization(c.header);
    ASSERT_EQ(got.has_value(), c.got.has_value()) << c.header;
    if (got) {
      EXPECT_EQ(got->user, c.got->first) << c.header;
      EXPECT_EQ(got->password, c.got->second) << c.header;
    }
  }
}

TEST(BasicAuth, OnlyAUserWithItsPasswordIsAllowed) {
  const std::map<std::string, std::string> users = {{"alice", kHash}};
  BasicAuth auth;
  EXPECT_TRUE(auth.allows(std::string("Basic YWxpY2U6czNjcmV0IHBhc3M="), users));
  EXPECT_FALSE(auth.allows(std::string("Basic YWxpY2U6d3Jvbmc="), users));     // alice:wrong
  EXPECT_FALSE(auth.allows(std::string("Basic Ym9iOnMzY3JldCBwYXNz"), users));  // bob:s3cret pass
  EXPECT_FALSE(auth.allows(std::nullopt, users));
  EXPECT_FALSE(auth.allows(std::string("Basic YWxpY2U6czNjcmV0IHBhc3M="), {}));
}

}  // namespace
}  // namespace dorvik::serve
