// Proxy probe: the proxy variables, credential stripping, and the scutil fallback.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probes/network.hpp"
#include "support/fake_deps.hpp"

namespace dorvik {
namespace {

using testing::FakeDeps;
using testing::readFixture;

ProxyStatus proxyWith(FakeDeps& f) {
  Deps deps = f.deps();
  return collectProxy(deps);
}

TEST(CollectProxy, VariablesAreTriedInOrderAndEmptyOnesSkipped) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string host;
  };
  const Case cases[] = {
      {"https_proxy before http_proxy", {{"https_proxy", "http://a:1"}, {"http_proxy", "http://b:2"}}, "a:1"},
      {"empty https_proxy counts as unset",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "http://c:3"}, {"http_proxy", "http://b:2"}},
       "c:3"},
      {"HTTPS_PROXY before both http variables",
       {{"HTTPS_PROXY", "http://c:3"}, {"http_proxy", "http://b:2"}, {"HTTP_PROXY", "http://d:4"}},
       "c:3"},
      {"http_proxy before HTTP_PROXY", {{"http_proxy", "http://b:2"}, {"HTTP_PROXY", "http://d:4"}}, "b:2"},
      {"HTTP_PROXY last", {{"HTTP_PROXY", "http://d:4"}, {"all_proxy", "socks5://e:5"}}, "d:4"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    f.env = MapEnvironment(c.env);
    ProxyStatus p = proxyWith(f);
    EXPECT_TRUE(p.Enabled) << c.name;
    EXPECT_EQ(p.Type, "HTTP") << c.name;
    EXPECT_EQ(p.Host, c.host) << c.name;
    EXPECT_EQ(f.runner.timesRun("scutil"), 0) << c.name;
  }
}

TEST(CollectProxy, TypeAndHostFromTheValue) {
  struct Case {
    std::string value;
    const char* type;
    std::string host;
  };
  const Case cases[] = {
      {"socks5://127.0.0.1:1080", "SOCKS", "127.0.0.1:1080"},
      {"SOCKS5://127.0.0.1:1080", "HTTP", "127.0.0.1:1080"},  // only the lower-case scheme
      {"socks://gw", "SOCKS", "gw"},
      {"proxy.corp.example:3128", "HTTP", "proxy.corp.example:3128"},
      {"http://proxy:8080/some/path", "HTTP", "proxy:8080/some/path"},
      {"http://user:secret@proxy:8080", "HTTP", "proxy:8080"},
      {"user:secret@proxy:8080", "HTTP", "proxy:8080"},
      // Hostile or broken values give a sound answer, never a crash.
      {"://", "HTTP", ""},
      {"http://", "HTTP", ""},
      {"@", "HTTP", ""},
      {"http://user:secret@", "HTTP", ""},
      {"a://b://c", "HTTP", "b://c"},
      {":///@@@", "HTTP", "/@@@"},
      {" ", "HTTP", " "},
      {"http://\x1b[2J\xff:1", "HTTP", "\x1b[2J\xff:1"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    f.env.set("https_proxy", c.value);
    ProxyStatus p = proxyWith(f);
    EXPECT_TRUE(p.Enabled) << c.value;
    EXPECT_EQ(p.Type, c.type) << c.value;
    EXPECT_EQ(p.Host, c.host) << c.value;
  }
}

TEST(CollectProxy, CredentialsAreCutFromTheAuthorityOnly) {
  // The user-info ends at the last "@" before the first "/" after the scheme: a password
  // holding "@" leaves no piece behind, and an "@" in the path stays in the path.
  struct Case {
    const char* value;
    const char* host;
  };
  const Case cases[] = {
      {"http://alice:s3cr3t@proxy:8080", "proxy:8080"},
      {"http://u:p@ss@proxy:80", "proxy:80"},
      {"http://alice:s3@cr3t@proxy:8080/", "proxy:8080/"},
      {"socks5h://alice:s3cr3t@@proxy:1080", "proxy:1080"},
      {"alice:s3cr3t@http://proxy:8080", "proxy:8080"},
      {"alice:s3cr3t@proxy:8080/x", "proxy:8080/x"},
      {"http://proxy:80/a@b", "proxy:80/a@b"},
      {"http://u:p@proxy:80/a@b", "proxy:80/a@b"},
      {"http://proxy:80/", "proxy:80/"},
      {"http:///@x", "/@x"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    f.env.set("HTTP_PROXY", c.value);
    ProxyStatus p = proxyWith(f);
    EXPECT_TRUE(p.Enabled) << c.value;
    EXPECT_EQ(p.Host, c.host) << c.value;
  }
}

TEST(CollectProxy, SystemConfigurationWhenNoVariableIsSet) {
  struct Case {
    const char* fixture;
    ProxyStatus want;
  };
  const Case cases[] = {
      {"network/scutil_none.txt", {false, "", ""}},
      {"network/scutil_pac_only.txt", {false, "", ""}},
      {"network/scutil_socks.txt", {true, "SOCKS", "System Proxy"}},
      {"network/scutil_https_and_socks.txt", {true, "System", "System Proxy"}},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    f.env.set("https_proxy", "");  // set but empty: as if unset
    f.runner.on("scutil", {"--proxy"}, readFixture(c.fixture));
    ProxyStatus p = proxyWith(f);
    EXPECT_EQ(p.Enabled, c.want.Enabled) << c.fixture;
    EXPECT_EQ(p.Type, c.want.Type) << c.fixture;
    EXPECT_EQ(p.Host, c.want.Host) << c.fixture;
    ASSERT_EQ(f.runner.calls().size(), 1u);
    EXPECT_TRUE(f.runner.calls()[0].hadDeadline);
  }
}

TEST(CollectProxy, FailingOrMissingScutilMeansNoProxy) {
  FakeDeps missing;  // the fake runner knows no scutil
  ProxyStatus p = proxyWith(missing);
  EXPECT_FALSE(p.Enabled);
  EXPECT_EQ(p.Type, "");
  EXPECT_EQ(p.Host, "");

  FakeDeps killed;
  killed.runner.fail("scutil", {"--proxy"}, "signal: killed");
  EXPECT_FALSE(proxyWith(killed).Enabled);
}

TEST(ParseScutilProxy, PlainSubstringsWithOneBlankEachSide) {
  struct Case {
    const char* out;
    const char* type;
  };
  const Case cases[] = {
      {"HTTPEnable : 1\n", "System"},
      {"  HTTPSEnable : 1", "System"},
      {"HTTPEnable : 1\nSOCKSEnable : 1\n", "System"},
      {"SOCKSEnable : 1", "SOCKS"},
      {"HTTPEnable: 1\nHTTPSEnable :1\nSOCKSEnable  :  1\n", ""},
      {"HTTPEnable : 0\nHTTPSEnable : 0\n", ""},
      {"", ""},
      {"\xff\x1b[31m garbage", ""},
  };
  for (const auto& c : cases) {
    ProxyStatus p = parseScutilProxy(c.out);
    EXPECT_EQ(p.Type, c.type) << c.out;
    EXPECT_EQ(p.Enabled, std::string(c.type) != "") << c.out;
  }
}

}  // namespace
}  // namespace dorvik
