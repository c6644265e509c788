#pragma once
// The web configuration file Prometheus's exporters share (--web.config.file): TLS for the
// listener and basic auth users with bcrypt hashes. A key this exporter does not know is
// refused, as is one it knows but does not do (cipher suites, inline certificates, HTTP/2
// settings, ...): a setting silently left out would be a surprise on a network.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/http/tls_settings.hpp"

namespace dorvik::serve {

struct WebConfig {
  std::optional<http::TlsSettings> tls;
  std::map<std::string, std::string> users;  // name -> bcrypt hash

  bool operator==(const WebConfig&) const = default;
};

// `yaml` is the file's text; relative file names in it are taken from `directory` (the
// file's own). The error names the key and what is wrong with it, in one line, and never
// quotes a password hash.
Result<WebConfig> parseWebConfig(std::string_view yaml, const std::string& directory);

}  // namespace dorvik::serve
