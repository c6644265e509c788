#pragma once
// The OpenSSL context of a TLS listener, made from its settings, and kept until the settings
// or one of their files change.
#include <memory>
#include <optional>

#include <asio/ssl/context.hpp>

#include "platform/error.hpp"
#include "platform/http/file_stamp.hpp"
#include "platform/http/tls_settings.hpp"

namespace dorvik::http {

using TlsContext = std::shared_ptr<asio::ssl::context>;

Result<TlsContext> makeTlsContext(const TlsSettings& settings);

// Not for concurrent use: the server asks it from its one thread.
class TlsContextCache {
 public:
  // The context for `settings`, made anew when they or the stamps of their files changed
  // since the last call. A context that cannot be made is an error each time it is asked.
  Result<TlsContext> get(const TlsSettings& settings);

 private:
  struct Stamps {
    std::optional<FileStamp> cert, key, clientCa;
    bool operator==(const Stamps&) const = default;
  };
  std::optional<TlsSettings> settings_;
  Stamps stamps_;
  Result<TlsContext> made_;
};

}  // namespace dorvik::http
