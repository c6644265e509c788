#pragma once
// The web configuration applied to the server: the TLS settings of each new connection and
// the basic auth check of each request, both from the file as it is at that moment.
#include "platform/http/http_server.hpp"
#include "serve/basic_auth.hpp"
#include "serve/routes.hpp"
#include "serve/web_config_file.hpp"

namespace dorvik::serve {

// Every request is allowed when the file has no users; while the file cannot be read or
// parsed, none is (and the reason goes to standard error once per change).
AccessFn webConfigAccess(WebConfigFile& file, BasicAuth& auth);

// The TLS settings now; an error, which refuses the connection, while the file cannot be read
// or has no TLS settings any more (plain HTTP needs a restart: a listener that turned plain
// on its own would hand the figures to anyone on the network).
http::TlsSource webConfigTls(WebConfigFile& file);

}  // namespace dorvik::serve
