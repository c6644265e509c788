// The web configuration file: what is taken from it, what is refused with which key named,
// and the file read again when it changes.
#include "serve/web_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "serve/web_config_file.hpp"
#include "support/scratch_root.hpp"

namespace dorvik::serve {
namespace {

using http::ClientAuth;
using http::TlsVersion;

constexpr const char* kUserHash = "$2y$04$abcdefghijklmnopqrstuuoBpIrM0OnplXjsOI8DWYJTHUhJDuUv.";

TEST(WebConfig, TakesTlsAndUsersWithFileNamesFromTheFilesFolder) {
  const std::string yaml = std::string(
                               "tls_server_config:\n"
                               "  cert_file: server.crt\n"
                               "  key_file: /etc/keys/server.key\n"
                               "  client_auth_type: RequireAndVerifyClientCert\n"
                               "  client_ca_file: ca.crt\n"
                               "  min_version: TLS13\n"
                               "basic_auth_users:\n"
                               "  alice: ") +
                           kUserHash + "\n  \"bob smith\": '" + kUserHash + "'\n";
  const Result<WebConfig> got = parseWebConfig(yaml, "/etc/dorvik");
  ASSERT_TRUE(got.ok()) << got.err->text();
  ASSERT_TRUE(got.value.tls.has_value());
  EXPECT_EQ(got.value.tls->certFile, "/etc/dorvik/server.crt");
  EXPECT_EQ(got.value.tls->keyFile, "/etc/keys/server.key");
  EXPECT_EQ(got.value.tls->clientCaFile, "/etc/dorvik/ca.crt");
  EXPECT_EQ(got.value.tls->clientAuth, ClientAuth::RequireAndVerify);
  EXPECT_EQ(got.value.tls->minVersion, TlsVersion::Tls13);
  EXPECT_EQ(got.value.users.size(), 2u);
  EXPECT_EQ(got.value.users.at("bob smith"), kUserHash);
}

TEST(WebConfig, EmptyOrPartialFilesMeanNoTlsAndNoUsers) {
  for (const char* yaml :
       {"", "---\n", "# nothing\n", "tls_server_config:\nbasic_auth_users:\n", "basic_auth_users: {}\n"}) {
    const Result<WebConfig> got = parseWebConfig(yaml, "");
    ASSERT_TRUE(got.ok()) << yaml << ": " << got.err->text();
    EXPECT_EQ(got.value, WebConfig{}) << yaml;
  }
  const Result<WebConfig> defaults = parseWebConfig("tls_server_config:\n  cert_file: c\n  key_file: k\n", "");
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults.value.tls->clientAuth, ClientAuth::None);
  EXPECT_EQ(defaults.value.tls->minVersion, TlsVersion::Tls12);
  EXPECT_EQ(defaults.value.tls->certFile, "c");
}

TEST(WebConfig, RefusedWithTheKeyNamedInOneLine) {
  const std::string tls = "tls_server_config:\n  cert_file: c\n  key_file: k\n";
  struct Case {
    std::string yaml, error;
  };
  const Case cases[] = {
      {"tls_server_config:\n  cert_file: c\n  key_file: k\n  cert_flie: x\n",
       "tls_server_config.cert_flie: unknown key"},
      {"tls_config:\n  cert_file: c\n", "tls_config: unknown key"},
      {"basic_auth_users:\n  alice: s3cret\n", "basic_auth_users.alice: not a bcrypt hash"},
      {"basic_auth_users:\n  alice: $1$abcdefgh$ABCDEFGHIJKLMNOPQRSTUV\n", "basic_auth_users.alice: not a bcrypt hash"},
      {"basic_auth_users:\n  alice:\n    - x\n", "basic_auth_users.alice: not a bcrypt hash"},
      {"basic_auth_users:\n  \"a:b\": " + std::string(kUserHash) + "\n",
       "basic_auth_users.a:b: a user name with a colon"},
      {"basic_auth_users:\n  - alice\n", "basic_auth_users: expected a mapping"},
      {"tls_server_config:\n  key_file: k\n", "tls_server_config.cert_file: missing"},
      {"tls_server_config:\n  cert_file: c\n", "tls_server_config.key_file: missing"},
      {"tls_server_config:\n  cert_file: ''\n  key_file: k\n", "tls_server_config.cert_file: an empty file name"},
      {tls + "  client_auth_type: RequireClientCert\n",
       "tls_server_config.client_auth_type: \"RequireClientCert\" is none of"},
      {tls + "  client_auth_type: RequireAndVerifyClientCert\n", "tls_server_config.client_ca_file: missing"},
      {tls + "  client_ca_file: ca\n", "tls_server_config.client_auth_type: missing"},
      {tls + "  min_version: TLS14\n", "tls_server_config.min_version: \"TLS14\" is none of"},
      {tls + "  min_version: TLS13\n  max_version: TLS12\n", "tls_server_config.max_version: below min_version"},
      {tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n", "tls_server_config.cipher_suites: not supported"},
      {tls + "  cert: inline\n", "tls_server_config.cert: not supported"},
      {"http_server_config:\n  http2: false\n", "http_server_config: not supported"},
      {"tls_server_config:\n  cert_file: c\n  cert_file: d\n  key_file: k\n",
       "tls_server_config.cert_file: given twice"},
      {"tls_server_config: [a, b]\n", "tls_server_config: expected a mapping"},
      {"just words\n", "expected a mapping"},
      {"tls_server_config:\n  cert_file: [unclosed\n", "not YAML (line "},
      {"\x1b]0;owned\x07: 1\n", "\\x1b]0;owned\\x07: unknown key"},
  };
  for (const Case& c : cases) {
    const Result<WebConfig> got = parseWebConfig(c.yaml, "");
    ASSERT_FALSE(got.ok()) << c.yaml;
    EXPECT_NE(got.err->text().find(c.error), std::string::npos) << c.yaml << "\n  gave: " << got.err->text();
    EXPECT_EQ(got.err->text().find('\n'), std::string::npos) << got.err->text();
    EXPECT_EQ(got.err->text().find('\x1b'), std::string::npos) << got.err->text();
    EXPECT_EQ(got.err->text().find("$1$"), std::string::npos) << "a hash is never quoted: " << got.err->text();
  }
}

TEST(WebConfigFile, ReadAgainWhenItChangesAndRefusedWhileBroken) {
  testing::ScratchRoot root;
  const std::string path = root.path() + "/web.yml";
  std::vector<std::string> reported;
  WebConfigFile file(path, [&](const std::string& e) { reported.push_back(e); });

  const auto missing = file.current();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.err->text().find("web.yml: cannot read it: No such file or directory"), std::string::npos)
      << missing.err->text();

  root.write("web.yml", std::string("basic_auth_users:\n  alice: ") + kUserHash + "\n");
  auto first = file.current();
  ASSERT_TRUE(first.ok()) << first.err->text();
  EXPECT_EQ(first.value->users.count("alice"), 1u);
  EXPECT_EQ(file.current().value, first.value) << "unchanged: the same configuration, not read again";

  root.write("web.yml", std::string("basic_auth_users:\n  bob: ") + kUserHash + "\n  carol: " + kUserHash + "\n");
  auto second = file.current();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value->users.count("bob"), 1u);

  root.write("web.yml", "basic_auth_users:\n  bob: plain\n");
  const auto broken = file.current();
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.err->text().find("basic_auth_users.bob: not a bcrypt hash"), std::string::npos);
  EXPECT_FALSE(file.current().ok());
  EXPECT_EQ(reported.size(), 1u) << "told once per change";
}

// A FIFO or a device in the file's place is refused at once: opening a FIFO nobody writes to
// would hold the server's one thread for good.
TEST(WebConfigFile, ThatIsNoRegularFileIsRefusedWithoutWaiting) {
  testing::ScratchRoot root;
  const std::string fifo = root.path() + "/web.yml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, root.path(), std::string("/dev/zero")}) {
    WebConfigFile file(path);
    const auto got = file.current();
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_NE(got.err->text().find("cannot read it: not a regular file"), std::string::npos) << got.err->text();
  }
}

}  // namespace
}  // namespace dorvik::serve
