#include "platform/http/http_server.hpp"

#include <fcntl.h>

#include <array>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/write.hpp>

#include "platform/http/gzip.hpp"
#include "platform/http/tls_context.hpp"

namespace dorvik::http {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// After the answer, what the client still sends is read and thrown away for this long, so
// that closing with unread bytes does not reset the connection under the answer.
constexpr std::chrono::milliseconds kLinger{1000};
// When accepting fails for lack of descriptors, the next try waits this long.
constexpr std::chrono::milliseconds kAcceptPause{100};

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return status < 400 ? "OK" : status < 500 ? "Client Error" : "Server Error";
  }
}

// Bodies smaller than this go as they are: compressing them saves less than it costs.
constexpr std::size_t kGzipFrom = 1024;

// The answer's bytes. HEAD gets the headers alone, with the length of a body only when the
// handler gave one. A successful body goes compressed to a client that takes gzip.
std::string formatReply(const HttpReply& reply, const HttpRequest* request) {
  const bool head = request != nullptr && request->method == "HEAD";
  const bool mayCompress = request != nullptr && reply.status == 200;
  std::optional<std::string> compressed;
  if (mayCompress && !head && request->acceptsGzip && reply.body.size() >= kGzipFrom) {
    compressed = gzipCompress(reply.body);
  }
  const std::string& body = compressed ? *compressed : reply.body;
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
  if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
  if (compressed) out += "Content-Encoding: gzip\r\n";
  if (mayCompress) out += "Vary: Accept-Encoding\r\n";
  if (!head || !body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  if (!head) out += body;
  return out;
}

void closeOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

struct HttpServer::Impl {
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;

  Impl(Handler h, ErrorText e, const ServerLimits& l)
      : handler(std::move(h)),
        errorText(std::move(e)),
        limits(l),
        workers(l.inService == 0 ? 1 : l.inService),
        acceptor(io),
        acceptPause(io),
        quiet(io) {}

  Handler handler;
  ErrorText errorText;
  ServerLimits limits;
  TlsSource tlsSource;
  TlsContextCache tlsContexts;  // the io thread's alone

  asio::io_context io;
  asio::thread_pool workers;
  tcp::acceptor acceptor;
  asio::steady_timer acceptPause;
  // Linux's reactor leaves its timer descriptor set for a deadline cancelled since, which
  // would wake the idle server once after every request; setting this far-off timer anew
  // makes it look at the timers that are left.
  asio::steady_timer quiet;
  bool stopping = false;  // the io thread's alone

  // Open connections, oldest first; the io thread's alone.
  std::list<ConnectionPtr> open;
  std::size_t inService = 0;

  std::atomic<std::uint64_t> served{0}, busy{0}, malformed{0}, dropped{0}, tlsFailed{0};

  void accept();
  void admit(tcp::socket socket);
  void settle();
  void makeRoom();
};

// One connection from accept to close, on the io thread; its handler call alone runs on a
// worker. The stream is plain TCP or TLS over it.
struct HttpServer::Impl::Connection : std::enable_shared_from_this<Connection> {
  enum class Phase { Reading, Serving, Writing, Closing, Closed };

  Connection(Impl& server, tcp::socket socket, TlsContext tls)
      : server(server),
        timer(server.io),
        parser(server.limits.head),
        tlsContext(std::move(tls)) {
    if (tlsContext) {
      tlsStream.emplace(std::move(socket), *tlsContext);
    } else {
      plain.emplace(std::move(socket));
    }
  }

  tcp::socket& socket() { return tlsStream ? tlsStream->next_layer() : plainSocket(); }
  // The constructor sets `plain` whenever it leaves `tlsStream` empty.
  tcp::socket& plainSocket() { return *plain; }  // NOLINT(bugprone-unchecked-optional-access)

  void start(std::list<ConnectionPtr>::iterator where) {
    self = where;
    arm(server.limits.readDeadline);
    if (tlsStream) {
      tlsStream->async_handshake(asio::ssl::stream_base::server, [me = shared_from_this()](const std::error_code& ec) {
        if (me->phase == Phase::Closed) return;
        if (ec) {
          ++me->server.tlsFailed;
          me->close();
          return;
        }
        me->read();
      });
    } else {
      read();
    }
  }

  // The deadline of the phase now starting; when it passes the connection is closed.
  void arm(std::chrono::milliseconds within) {
    timer.expires_after(within);
    timer.async_wait([me = shared_from_this()](const std::error_code& ec) {
      if (ec || me->phase == Phase::Closed) return;  // re-armed, or closed already
      if (me->phase == Phase::Reading || me->phase == Phase::Writing) ++me->server.dropped;
      me->close();
    });
  }

  template <class Done>
  void readSome(Done&& done) {
    auto buffer = asio::buffer(chunk);
    if (tlsStream) {
      tlsStream->async_read_some(buffer, std::forward<Done>(done));
    } else {
      plainSocket().async_read_some(buffer, std::forward<Done>(done));
    }
  }

  void read() {
    readSome([me = shared_from_this()](const std::error_code& ec, std::size_t n) {
      if (me->phase != Phase::Reading) return;
      if (ec) {
        // The client went away before a whole request: nothing to answer.
        me->close();
        return;
      }
      switch (me->parser.feed(std::string_view(me->chunk.data(), n))) {
        case RequestHeadParser::State::NeedMore: me->read(); break;
        case RequestHeadParser::State::Done: me->serve(); break;
        case RequestHeadParser::State::Refused:
          ++me->server.malformed;
          me->answerAtOnce(me->parser.refusal());
          break;
      }
    });
  }

  void answerAtOnce(int status) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = server.errorText(status);
    if (status == 503) reply.headers.emplace_back("Retry-After", "1");
    write(formatReply(reply, nullptr));
  }

  void serve() {
    if (server.inService >= server.limits.inService) {
      ++server.busy;
      answerAtOnce(503);
      return;
    }
    ++server.inService;
    phase = Phase::Serving;
    // The handler bounds its own wait; no deadline runs meanwhile. The guard keeps the io
    // thread running until the answer is back.
    timer.cancel();
    std::error_code ec;
    const tcp::endpoint remote = socket().remote_endpoint(ec);
    asio::post(server.workers, [me = shared_from_this(), guard = asio::make_work_guard(server.io),
                                peer = ec ? std::string() : remote.address().to_string()] {
      std::string bytes;
      try {
        HttpRequest request = me->parser.request();
        request.peer = peer;
        bytes = formatReply(me->server.handler(request), &request);
      } catch (const std::exception&) {
        HttpReply failed;
        failed.status = 500;
        bytes = formatReply(failed, nullptr);
      }
      asio::post(me->server.io, [me, bytes = std::move(bytes)]() mutable {
        --me->server.inService;
        ++me->server.served;
        if (me->phase == Phase::Closed) return;
        me->write(std::move(bytes));
      });
    });
  }

  void write(std::string bytes) {
    phase = Phase::Writing;
    answer = std::move(bytes);
    arm(server.limits.writeDeadline);
    auto done = [me = shared_from_this()](const std::error_code& ec, std::size_t) {
      if (me->phase != Phase::Writing) return;
      if (ec) {
        me->close();
        return;
      }
      me->linger();
    };
    if (tlsStream) {
      asio::async_write(*tlsStream, asio::buffer(answer), std::move(done));
    } else {
      asio::async_write(plainSocket(), asio::buffer(answer), std::move(done));
    }
  }

  // The answer is out: end the sending side, then read what the client still sends until it
  // closes, or for a moment at most.
  void linger() {
    phase = Phase::Closing;
    arm(kLinger);
    if (tlsStream) {
      tlsStream->async_shutdown([me = shared_from_this()](const std::error_code&) { me->close(); });
      return;
    }
    std::error_code ignored;
    plainSocket().shutdown(tcp::socket::shutdown_send, ignored);
    drain();
  }

  void drain() {
    readSome([me = shared_from_this()](const std::error_code& ec, std::size_t) {
      if (me->phase != Phase::Closing) return;
      if (ec) {
        me->close();
        return;
      }
      me->drain();
    });
  }

  void close() {
    if (phase == Phase::Closed) return;
    phase = Phase::Closed;
    std::error_code ignored;
    timer.cancel();
    socket().close(ignored);
    server.open.erase(self);
    server.settle();
  }

  Impl& server;
  asio::steady_timer timer;
  RequestHeadParser parser;
  TlsContext tlsContext;  // outlives the stream that uses it
  std::optional<tcp::socket> plain;
  std::optional<asio::ssl::stream<tcp::socket>> tlsStream;
  std::array<char, 4096> chunk{};
  std::string answer;
  Phase phase = Phase::Reading;
  std::list<ConnectionPtr>::iterator self;
};

void HttpServer::Impl::accept() {
  acceptor.async_accept([this](const std::error_code& ec, tcp::socket socket) {
    if (stopping) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors, or a connection reset before it was taken: try again shortly
      // rather than spin.
      acceptPause.expires_after(kAcceptPause);
      acceptPause.async_wait([this](const std::error_code& waited) {
        if (!waited && !stopping) accept();
      });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

void HttpServer::Impl::settle() {
  if (stopping || !open.empty()) return;
  quiet.expires_after(std::chrono::hours(1));
  quiet.async_wait([](const std::error_code&) {});
}

void HttpServer::Impl::makeRoom() {
  for (auto it = open.begin(); it != open.end(); ++it) {
    if ((*it)->phase == Connection::Phase::Reading || (*it)->phase == Connection::Phase::Closing) {
      if ((*it)->phase == Connection::Phase::Reading) ++dropped;
      // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): close() erases the list's
      ConnectionPtr victim = *it;
      victim->close();
      return;
    }
  }
}

void HttpServer::Impl::admit(tcp::socket socket) {
  closeOnExec(socket.native_handle());
  std::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  if (open.size() >= limits.connections) makeRoom();
  if (open.size() >= limits.connections) {
    // Every connection is being answered: this one cannot be.
    ++busy;
    socket.close(ignored);
    return;
  }
  TlsContext tls;
  if (tlsSource) {
    Result<TlsSettings> settings = tlsSource();
    Result<TlsContext> made = settings.ok() ? tlsContexts.get(settings.value) : failure<TlsContext>(settings);
    if (!made.ok()) {
      ++tlsFailed;
      socket.close(ignored);
      return;
    }
    tls = made.value;
  }
  auto connection = std::make_shared<Connection>(*this, std::move(socket), std::move(tls));
  open.push_back(connection);
  connection->start(std::prev(open.end()));
}

HttpServer::HttpServer(Handler handler, ErrorText errorText, const ServerLimits& limits)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(errorText), limits)) {}

HttpServer::~HttpServer() {
  stop();
  impl_->workers.join();
}

void HttpServer::useTls(TlsSource source) { impl_->tlsSource = std::move(source); }

MaybeError HttpServer::bind(const std::string& host, std::uint16_t port, bool ipv6) {
  const std::string shown = ipv6 ? "[" + host + "]:" + std::to_string(port) : host + ":" + std::to_string(port);
  std::error_code ec;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (ec || address.is_v6() != ipv6) return Error("cannot listen on " + shown + ": not a numeric address");
  const tcp::endpoint endpoint(address, port);
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    closeOnExec(acceptor.native_handle());
    // Not SO_REUSEPORT: a second exporter must fail on a port in use rather than share it.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(impl_->limits.backlog, ec);
    if (!ec) return std::nullopt;
  }
  const std::string reason = ec.message();
  acceptor.close(ec);
  return Error("cannot listen on " + shown + ": " + reason);
}

MaybeError HttpServer::serve() {
  Impl& s = *impl_;
  asio::post(s.io, [&s] {
    if (!s.stopping && s.acceptor.is_open()) s.accept();
  });
  try {
    s.io.run();
  } catch (const std::exception& e) {
    return Error(std::string("the server failed: ") + e.what());
  }
  return std::nullopt;
}

void HttpServer::stop() {
  Impl& s = *impl_;
  asio::post(s.io, [&s] {
    if (s.stopping) return;
    s.stopping = true;
    std::error_code ignored;
    s.acceptor.close(ignored);
    s.acceptPause.cancel();
    s.quiet.cancel();
    // A handler running now posts its answer to a closed connection; io.run() returns after.
    const std::list<Impl::ConnectionPtr> all(s.open.begin(), s.open.end());
    for (const Impl::ConnectionPtr& c : all) c->close();
  });
}

RequestStats HttpServer::stats() const {
  const Impl& s = *impl_;
  RequestStats out;
  out.served = s.served.load();
  out.busy = s.busy.load();
  out.malformed = s.malformed.load();
  out.dropped = s.dropped.load();
  out.tlsFailed = s.tlsFailed.load();
  return out;
}

}  // namespace dorvik::http
