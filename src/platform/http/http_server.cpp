#include "platform/http/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include <httplib.h>

namespace dorvik::http {
namespace {

// Newer versions of the library let a queue refuse a connection (it is then closed at once);
// older ones have no way to, so there accepting waits until the queue has room, and the
// connections beyond it wait in the kernel's backlog.
using EnqueueResult = decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>{}));
constexpr bool kQueueMayRefuse = std::is_same_v<EnqueueResult, bool>;

class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t workers, std::size_t queued) : queued_(queued == 0 ? 1 : queued) {
    for (std::size_t i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer workers; with none, enqueue runs each job itself
      }
    }
  }

  // In the older interface the cast makes the answer void.
  EnqueueResult enqueue(std::function<void()> fn) override { return static_cast<EnqueueResult>(push(std::move(fn))); }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      shutdown_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  ~BoundedPool() override {
    if (!threads_.empty()) shutdown();
  }

 private:
  // False when the queue is full and the library may refuse the connection.
  bool push(std::function<void()> fn) {
    if (threads_.empty()) {
      runGuarded(fn);
      return true;
    }
    std::unique_lock<std::mutex> lock(mu_);
    if (kQueueMayRefuse) {
      if (jobs_.size() >= queued_) return false;
    } else {
      room_.wait(lock, [this] { return jobs_.size() < queued_ || shutdown_; });
    }
    jobs_.push_back(std::move(fn));
    lock.unlock();
    ready_.notify_one();
    return true;
  }

  static void runGuarded(std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception&) {
      // The connection is lost; the server goes on.
    }
  }

  void work() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ready_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
      if (jobs_.empty()) return;  // shutting down with nothing left
      std::function<void()> fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      room_.notify_one();
      runGuarded(fn);
      fn = nullptr;
      lock.lock();
    }
  }

  const std::size_t queued_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::function<void()>> jobs_;
  bool shutdown_ = false;
  std::vector<std::thread> threads_;
};

// Why binding failed, asked of the kernel directly: the library says only that it did.
std::string bindFailure(const std::string& host, std::uint16_t port, bool ipv6) {
  const int family = ipv6 ? AF_INET6 : AF_INET;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return "not an IPv6 address";
    length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) != 1) return "not an IPv4 address";
    length = sizeof(sockaddr_in);
  }
  const int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0) return std::strerror(errno);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  std::string reason = "the address cannot be listened on";
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 1) != 0) {
    reason = std::strerror(errno);
  }
  ::close(fd);
  return reason;
}

}  // namespace

HttpServer::HttpServer(Handler handler, ErrorText errorText, ServerLimits limits)
    : server_(std::make_unique<httplib::Server>()), limits_(limits) {
  httplib::Server& server = *server_;
  // The whole answer comes from the handler, before the library would look for a route, a
  // file or a body.
  server.set_pre_routing_handler([handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    HttpRequest request;
    request.method = req.method;
    request.path = req.path;
    if (req.has_header("X-Prometheus-Scrape-Timeout-Seconds")) {
      request.scrapeTimeout = req.get_header_value("X-Prometheus-Scrape-Timeout-Seconds");
    }
    HttpReply reply = handler(request);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
    res.set_content(std::move(reply.body), reply.contentType.c_str());
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_error_handler([errorText = std::move(errorText)](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(errorText(res.status), "text/plain; charset=utf-8");
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, auto) { res.status = 500; });

  server.set_socket_options([this, defer = limits.deferAccept](int sock) {
    listening_ = sock;
    int yes = 1;
    // Not SO_REUSEPORT, the library's default: a second exporter must fail on a port in use
    // rather than share it.
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The tools we start must not hold the listening socket.
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
#if defined(TCP_DEFER_ACCEPT)
    // Linux hands over a connection only once its first bytes came, so connections that
    // never send anything take no worker.
    int seconds = static_cast<int>(defer.count());
    ::setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
#else
    (void)defer;
#endif
  });
  server.set_tcp_nodelay(true);
  // One request per connection: no worker waits for a second request on an idle connection.
  server.set_keep_alive_max_count(1);
#if defined(TCP_DEFER_ACCEPT)
  // The request is there when the connection is accepted: one that has none was idle.
  server.set_keep_alive_timeout(0);
#else
  server.set_keep_alive_timeout(static_cast<time_t>(limits.firstByte.count()));
#endif
  server.set_read_timeout(static_cast<time_t>(limits.readTimeout.count()), 0);
  server.set_write_timeout(static_cast<time_t>(limits.writeTimeout.count()), 0);
  server.set_payload_max_length(limits.payloadMax);
  server.new_task_queue = [workers = limits.workers, queued = limits.queued] {
    return new BoundedPool(workers, queued);
  };
}

HttpServer::~HttpServer() = default;

MaybeError HttpServer::bind(const std::string& host, std::uint16_t port, bool ipv6) {
  bool bound = false;
  try {
    bound = server_->bind_to_port(host, port);
  } catch (const std::exception&) {
    bound = false;
  }
  if (bound) {
    // The library listens with a backlog of a few connections, too few for a burst of them:
    // listening again on the same socket only sets a longer one.
    if (listening_ >= 0) ::listen(listening_, limits_.backlog);
    return std::nullopt;
  }
  const std::string shown = ipv6 ? "[" + host + "]:" + std::to_string(port) : host + ":" + std::to_string(port);
  return Error("cannot listen on " + shown + ": " + bindFailure(host, port, ipv6));
}

MaybeError HttpServer::serve() {
  serving_ = true;
  if (stopRequested_) {
    serving_ = false;
    return std::nullopt;
  }
  bool ok = false;
  try {
    ok = server_->listen_after_bind();
  } catch (const std::exception& e) {
    return Error(std::string("the server failed: ") + e.what());
  }
  serving_ = false;
  if (!ok) return Error("accepting connections failed");
  return std::nullopt;
}

void HttpServer::stop() {
  // The library ignores a stop until it is listening.
  stopRequested_ = true;
  while (serving_ && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
}

}  // namespace dorvik::http
