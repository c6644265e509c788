#pragma once
// An HTTP/1.1 server on one TCP address, with every cost bounded for hostile clients. One
// thread reads and writes every connection without blocking (standalone Asio), so a slow or
// silent client holds a descriptor and a timer, never a thread:
// - the request head must arrive whole within `readDeadline` of the accept, TLS handshake
//   included, however it trickles in;
// - at most `connections` are open; a new one beyond that closes the one that has been
//   reading longest;
// - at most `inService` requests are with the handler at once (each on a worker thread of its
//   own); one beyond is answered 503 at once;
// - the answer must be taken by the client within `writeDeadline`.
// One request per connection; no request body is read. Every request goes to one handler.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/http/request_head.hpp"
#include "platform/http/request_stats.hpp"
#include "platform/http/tls_settings.hpp"

namespace dorvik::http {

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;  // left out of the answer to HEAD
  std::vector<std::pair<std::string, std::string>> headers;
};

using Handler = std::function<HttpReply(const HttpRequest&)>;
// The body of a status the server answers by itself (400, 414, 431, 503).
using ErrorText = std::function<std::string(int status)>;
// The TLS settings for the connection just accepted, asked anew for each one so that a
// renewed certificate is served without a restart; an error refuses the connection.
using TlsSource = std::function<Result<TlsSettings>()>;

struct ServerLimits {
  std::size_t connections = 256;
  std::size_t inService = 8;
  std::chrono::milliseconds readDeadline{3000};
  std::chrono::milliseconds writeDeadline{5000};
  HeadLimits head;
  int backlog = 1024;  // connections the kernel keeps waiting to be accepted
};

class HttpServer {
 public:
  HttpServer(Handler handler, ErrorText errorText, const ServerLimits& limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Before bind: every connection speaks TLS with what `source` gives at its accept.
  void useTls(TlsSource source);

  // Binds and listens. The error reads "cannot listen on ADDRESS: REASON".
  MaybeError bind(const std::string& host, std::uint16_t port, bool ipv6);
  // Accepts and answers connections until stop(); an error if accepting failed for good.
  MaybeError serve();
  // From any thread, before or during serve(): stops accepting, closes every connection,
  // and lets serve() return once the handlers running now have ended.
  void stop();

  // From any thread.
  RequestStats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorvik::http
