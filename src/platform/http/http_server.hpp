#pragma once
// An HTTP/1.1 server on one TCP address, carried by cpp-httplib, with its costs bounded for
// hostile clients: a few worker threads and a short queue of accepted connections, one
// request per connection, read and write timeouts, and the library's limits on the request
// line and header lines. Every request goes to one handler; the library's router, file
// serving and body reading are never used.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace httplib {
class Server;
}

namespace dorvik::http {

struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded, without the query
  std::optional<std::string> scrapeTimeout;  // X-Prometheus-Scrape-Timeout-Seconds, when sent
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;  // left out of the answer to HEAD
  std::vector<std::pair<std::string, std::string>> headers;
};

using Handler = std::function<HttpReply(const HttpRequest&)>;
// The body of a status the library answers by itself (400, 413, 414, ...).
using ErrorText = std::function<std::string(int status)>;

struct ServerLimits {
  std::size_t workers = 4;         // requests handled at once
  std::size_t queued = 32;         // accepted connections waiting for a worker
  // From accepting a connection to its first byte. Where the kernel hands over a connection
  // only once bytes came (Linux), a connection that sent none by `deferAccept` is dropped at
  // once; elsewhere it may take `firstByte`.
  std::chrono::seconds deferAccept{10};
  std::chrono::seconds firstByte{1};
  int backlog = 128;  // connections the kernel keeps waiting to be accepted
  std::chrono::seconds readTimeout{5};   // between two reads of the request
  std::chrono::seconds writeTimeout{5};  // between two writes of the answer
  std::size_t payloadMax = 64 * 1024;    // a request body, should one ever be read
};

class HttpServer {
 public:
  HttpServer(Handler handler, ErrorText errorText, ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens. The error reads "cannot listen on ADDRESS: REASON".
  MaybeError bind(const std::string& host, std::uint16_t port, bool ipv6);
  // Accepts and answers connections until stop(); an error if accepting failed.
  MaybeError serve();
  // From any thread: stops accepting; serve() returns once the running requests end. A
  // stop that comes before serve() has started listening waits for that.
  void stop();

 private:
  std::unique_ptr<httplib::Server> server_;
  ServerLimits limits_;
  int listening_ = -1;  // the listening socket, as the library's socket options saw it
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopRequested_{false};
};

}  // namespace dorvik::http
