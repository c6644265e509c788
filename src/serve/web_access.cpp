/*
 * Turns the web configuration file into the two functions the server calls, each of which asks the
 * file for its current state at every call.
 */
#include "serve/web_access.hpp"

namespace dorvik::serve {

// The returned function holds references, so `file` and `auth` must outlive it.
AccessFn webConfigAccess(WebConfigFile& file, BasicAuth& auth) {
  return [&file, &auth](const HttpRequest& request) {
    const Result<std::shared_ptr<const WebConfig>> config = file.current();
    if (!config.ok()) return Access::Unavailable;
    if (config.value->users.empty()) return Access::Allowed;
    return auth.allows(request.authorization, config.value->users) ? Access::Allowed : Access::Denied;
  };
}

http::TlsSource webConfigTls(WebConfigFile& file) {
  return [&file]() -> Result<http::TlsSettings> {
    const Result<std::shared_ptr<const WebConfig>> config = file.current();
    if (!config.ok()) return failure<http::TlsSettings>(*config.err);
    // A change of the file can take the TLS section away while the listener runs.
    if (!config.value->tls)
      return failure<http::TlsSettings>(Error("the web config has no tls_server_config any more"));
    return success(*config.value->tls);
  };
}

}  // namespace dorvik::serve
