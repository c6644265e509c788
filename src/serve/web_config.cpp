/*
 * Parses the web configuration's YAML text into a WebConfig or a one-line error. parseWebConfig
 * calls parse, which walks the top level with eachEntry and goes through the TLS and user mappings
 * the same way. The dotted path of each key is passed down, so that a refusal can say where the
 * mistake is. A mistake throws a Refusal out of the nested callbacks, and parseWebConfig turns it
 * into a failed Result.
 */
#include "serve/web_config.hpp"

#include <yaml-cpp/yaml.h>

#include <set>

#include "platform/http/password.hpp"
#include "serve/quote.hpp"

namespace dorvik::serve {
namespace {

using http::ClientAuth;
using http::TlsVersion;

// Keys of the shared format that this exporter does not do.
const std::set<std::string, std::less<>> kNotDone = {
    "cert", "key", "client_allowed_sans", "cipher_suites", "prefer_server_cipher_suites", "curve_preferences",
};
const std::set<std::string, std::less<>> kTopNotDone = {"http_server_config", "rate_limit"};

// Not derived from std::exception, so it needs its own catch in parseWebConfig.
struct Refusal {
  std::string text;
};

// An empty `key` stands for the whole file, and the message is then `why` alone. Being noreturn,
// it lets clientAuth and tlsVersion end without a return.
[[noreturn]] void refuse(const std::string& key, const std::string& why) {
  throw Refusal{key.empty() ? why : key + ": " + why};
}

// YAML also allows a list or a mapping as a key; that has no name to show, so the refusal names
// the mapping around it.
std::string keyName(const YAML::Node& key, const std::string& parent) {
  if (!key.IsScalar()) refuse(parent, "a key that is not a name");
  return key.Scalar();
}

std::string joined(const std::string& parent, const std::string& key) {
  return parent.empty() ? quoteForMessage(key) : parent + "." + quoteForMessage(key);
}

// The entries of a mapping, each key once.
template <class Fn>
void eachEntry(const YAML::Node& map, const std::string& where, Fn&& fn) {
  // An empty file, or a key with nothing after it, counts as a mapping without entries.
  if (map.IsNull()) return;
  if (!map.IsMap()) refuse(where, "expected a mapping of keys to values");
  std::set<std::string> seen;
  for (const auto& entry : map) {
    const std::string name = keyName(entry.first, where);
    // Refused before `fn` sees the second entry, which would otherwise replace the first one's
    // value.
    if (!seen.insert(name).second) refuse(joined(where, name), "given twice");
    fn(name, joined(where, name), entry.second);
  }
}

std::string scalar(const YAML::Node& node, const std::string& where) {
  if (!node.IsScalar()) refuse(where, "expected a single value");
  return node.Scalar();
}

std::string fileName(const YAML::Node& node, const std::string& where, const std::string& directory) {
  std::string file = scalar(node, where);
  if (file.empty()) refuse(where, "an empty file name");
  // With the directory "/etc/web", "cert.pem" becomes "/etc/web/cert.pem"; an absolute name stays
  // as it is.
  if (file.front() != '/' && !directory.empty()) file = directory + "/" + file;
  return file;
}

ClientAuth clientAuth(const std::string& text, const std::string& where) {
  if (text == "NoClientCert") return ClientAuth::None;
  if (text == "RequestClientCert") return ClientAuth::Request;
  if (text == "RequireAnyClientCert") return ClientAuth::RequireAny;
  if (text == "VerifyClientCertIfGiven") return ClientAuth::VerifyIfGiven;
  if (text == "RequireAndVerifyClientCert") return ClientAuth::RequireAndVerify;
  refuse(where, "\"" + quoteForMessage(text) +
                    "\" is none of NoClientCert, RequestClientCert, RequireAnyClientCert, "
                    "VerifyClientCertIfGiven, RequireAndVerifyClientCert");
}

TlsVersion tlsVersion(const std::string& text, const std::string& where) {
  if (text == "TLS10") return TlsVersion::Tls10;
  if (text == "TLS11") return TlsVersion::Tls11;
  if (text == "TLS12") return TlsVersion::Tls12;
  if (text == "TLS13") return TlsVersion::Tls13;
  refuse(where, "\"" + quoteForMessage(text) + "\" is none of TLS10, TLS11, TLS12, TLS13");
}

http::TlsSettings tlsSettings(const YAML::Node& node, const std::string& where, const std::string& directory) {
  http::TlsSettings tls;
  // Set only when client_auth_type has a value: `tls.clientAuth` alone cannot tell a written
  // choice from the default.
  bool authGiven = false;
  eachEntry(node, where, [&](const std::string& name, const std::string& key, const YAML::Node& value) {
    if (value.IsNull()) return;  // "key:" with nothing after it: the default
    if (name == "cert_file") {
      tls.certFile = fileName(value, key, directory);
    } else if (name == "key_file") {
      tls.keyFile = fileName(value, key, directory);
    } else if (name == "client_ca_file") {
      tls.clientCaFile = fileName(value, key, directory);
    } else if (name == "client_auth_type") {
      tls.clientAuth = clientAuth(scalar(value, key), key);
      authGiven = true;
    } else if (name == "min_version") {
      tls.minVersion = tlsVersion(scalar(value, key), key);
    } else if (name == "max_version") {
      tls.maxVersion = tlsVersion(scalar(value, key), key);
    } else if (kNotDone.count(name) != 0) {
      refuse(key, "not supported by this exporter");
    } else {
      refuse(key, "unknown key");
    }
  });
  // Empty means not given here, because fileName refuses an empty name.
  if (tls.certFile.empty()) refuse(where + ".cert_file", "missing");
  if (tls.keyFile.empty()) refuse(where + ".key_file", "missing");
  // The other types need no client_ca_file: RequireAnyClientCert passes without one.
  const bool verifies = tls.clientAuth == ClientAuth::VerifyIfGiven || tls.clientAuth == ClientAuth::RequireAndVerify;
  if (verifies && tls.clientCaFile.empty())
    refuse(where + ".client_ca_file", "missing, and client_auth_type verifies client certificates");
  if (!tls.clientCaFile.empty() && !authGiven) {
    refuse(where + ".client_auth_type",
           "missing, and client_ca_file is given (say which client certificates to ask for)");
  }
  // Equal versions pass, so TLS12 for both is accepted. Without min_version the comparison is with
  // the default in TlsSettings.
  if (tls.maxVersion && *tls.maxVersion < tls.minVersion) refuse(where + ".max_version", "below min_version");
  return tls;
}

WebConfig parse(std::string_view text, const std::string& directory) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    // The parser counts lines from 0, an editor from 1.
    refuse("", "not YAML (line " + std::to_string(e.mark.line + 1) + ": " + quoteForMessage(e.msg) + ")");
  }
  // An empty file returns this unchanged: no TLS settings and no users, which webConfigAccess
  // takes as every request allowed.
  WebConfig config;
  eachEntry(root, "", [&](const std::string& name, const std::string& key, const YAML::Node& value) {
    if (name == "tls_server_config") {
      // "tls_server_config:" with nothing after it leaves TLS unset, while an empty mapping "{}"
      // goes on to tlsSettings and is refused for its missing cert_file.
      if (!value.IsNull()) config.tls = tlsSettings(value, key, directory);
    } else if (name == "basic_auth_users") {
      eachEntry(value, key, [&](const std::string& user, const std::string& userKey, const YAML::Node& hash) {
        // Basic auth sends name and password as one text that is split at the first colon, so such
        // a name could never match.
        if (user.find(':') != std::string::npos)
          refuse(userKey, "a user name with a colon cannot be sent in basic auth");
        // Scalar() is called on a single value only; a list or a mapping goes to the hash check as
        // an empty string. The refusal names the user but not the value, which may be a password
        // typed in plain.
        const std::string h = hash.IsScalar() ? hash.Scalar() : std::string();
        if (!http::isBcryptHash(h)) refuse(userKey, "not a bcrypt hash ($2a$, $2b$ or $2y$)");
        config.users[user] = h;
      });
    } else if (kTopNotDone.count(name) != 0) {
      refuse(key, "not supported by this exporter");
    } else {
      refuse(key, "unknown key");
    }
  });
  return config;
}

}  // namespace

// YAML::Exception is itself a std::exception, so its catch has to come before the general one to
// keep its own message.
Result<WebConfig> parseWebConfig(std::string_view yaml, const std::string& directory) {
  try {
    return success(parse(yaml, directory));
  } catch (const Refusal& r) {
    return failure<WebConfig>(Error(r.text));
  } catch (const YAML::Exception& e) {
    return failure<WebConfig>(Error("not a web configuration: " + quoteForMessage(e.msg)));
  } catch (const std::exception& e) {
    return failure<WebConfig>(Error(std::string("cannot read it: ") + e.what()));
  }
}

}  // namespace dorvik::serve
