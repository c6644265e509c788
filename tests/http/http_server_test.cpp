// The HTTP server on a real loopback socket: what reaches the handler, what the client gets
// back, the server's own refusals, the bounds that keep hostile clients from holding it, and
// binding errors.
#include "platform/http/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::http {
namespace {

using std::chrono::milliseconds;

// Binds with port 0, which makes the kernel choose an unused port, and asks getsockname which one
// it was.
std::uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  return ntohs(addr.sin_port);
}

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A read gives up after 10 seconds, so a server that never closes makes a test fail instead of
  // hanging it.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // Callers have to check for -1; roundTrip turns it into a text that no expected answer
    // matches.
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the bytes. An error ends the loop quietly, as the
// server may rightly close before the whole request is out, and the caller then judges by the
// answer.
void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the test program.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

// Everything until the server closes (or resets) the connection.
std::string readAll(int fd) {
  std::string answer;
  char buf[4096];
  // Both 0 (closed) and -1 (reset or the receive timeout) end the loop, and what came before is
  // kept.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  return answer;
}

// Works without parsing Content-Length because the server closes each connection after its answer.
std::string roundTrip(std::uint16_t port, const std::string& request) {
  const int fd = connectTo(port);
  if (fd < 0) return "(no connection)";
  sendAll(fd, request);
  std::string answer = readAll(fd);
  ::close(fd);
  return answer;
}

// Whether the server closed the connection within `within` (a read gives end of file or an
// error rather than waiting).
bool closedWithin(int fd, milliseconds within) {
  pollfd p{fd, POLLIN, 0};
  // A timeout means nothing happened on the socket, so it is still open.
  if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
  char c;
  // Readable can mean data as well as a close: 0 or an error is a close, while a byte of data is
  // consumed and counts as open.
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// A handler that can be held until the test lets it go.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  // Handlers that have entered pass() and not yet left it; guarded by mu, like open.
  int inside = 0;
  // Open from the start, so only a test that calls set(false) holds its handlers.
  bool open = true;
  void pass() {
    std::unique_lock<std::mutex> lock(mu);
    ++inside;
    // The one condition variable serves both sides: this wakes waitInside, and set() wakes the
    // handlers waiting below. Hence notify_all, since notify_one could wake the wrong side.
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
    --inside;
  }
  // Returns once at least n handlers are inside at the same time. It has no timeout, so n must not
  // exceed what the server lets in.
  void waitInside(int n) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return inside >= n; });
  }
  void set(bool o) {
    std::lock_guard<std::mutex> lock(mu);
    open = o;
    cv.notify_all();
  }
};

// Runs a server on a thread of its own for each test. The handler records each request in seen,
// passes the gate and then answers, so a test can look at what arrived, hold requests in service,
// and read the answer through a plain client socket.
class ServerTest : public ::testing::Test {
 protected:
  // Has to be called by the test itself, as limits and body differ from test to test.
  void start(ServerLimits limits = {}, std::string body = "answer\n") {
    port = freePort();
    server = std::make_unique<HttpServer>(
        [this, body](const HttpRequest& request) {
          {
            // The handler runs outside the test's thread, so seen is touched under mu only.
            std::lock_guard<std::mutex> lock(mu);
            seen.push_back(request);
          }
          // Passed after mu is released; otherwise one held handler would block the next one at
          // the lock, and seenCount() with it.
          gate.pass();
          HttpReply reply;
          reply.status = request.path == "/teapot" ? 418 : 200;
          reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
          reply.body = body;
          reply.headers.emplace_back("Allow", "GET, HEAD");
          return reply;
        },
        [](int status) { return "error " + std::to_string(status) + "\n"; }, limits);
    // A failed assertion leaves only this function, before the thread exists, which is why
    // TearDown checks joinable().
    ASSERT_EQ(server->bind("127.0.0.1", port, false), std::nullopt);
    serving = std::thread([this] { served = server->serve(); });
  }
  void TearDown() override {
    // The order matters: open the gate so that held handlers can finish, stop the server so that
    // serve() returns, and join before reading served, which the serving thread writes.
    gate.set(true);
    if (server) server->stop();
    if (serving.joinable()) serving.join();
    EXPECT_EQ(served, std::nullopt);
  }
  std::size_t seenCount() {
    std::lock_guard<std::mutex> lock(mu);
    return seen.size();
  }

  std::uint16_t port = 0;
  Gate gate;
  std::unique_ptr<HttpServer> server;
  std::thread serving;
  // What serve() returned; read only after the join.
  MaybeError served;
  std::mutex mu;
  std::vector<HttpRequest> seen;
};

TEST_F(ServerTest, HandlerAnswersEveryRequestOnAConnectionOfItsOwn) {
  start();
  const std::string got = roundTrip(port,
                                    "GET /metrics?x=1 HTTP/1.1\r\nHost: a\r\n"
                                    "X-Prometheus-Scrape-Timeout-Seconds: 4.5\r\nRange: bytes=0-2\r\n\r\n");
  // rfind with position 0 tests for a prefix: it gives 0 when the answer starts with the text and
  // npos otherwise.
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Allow: GET, HEAD\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
  // A range is not served: the whole body, with no Content-Range.
  EXPECT_NE(got.find("Content-Length: 7\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("Content-Range"), std::string::npos) << got;
  // The last 11 characters are the blank line (4) and the body "answer\n" (7), so nothing follows
  // the body.
  EXPECT_EQ(got.substr(got.size() - 11), "\r\n\r\nanswer\n") << got;
  // The connection thread may still be running, so the lock is needed even though the answer has
  // arrived.
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/metrics");
  EXPECT_EQ(seen[0].scrapeTimeout, std::optional<std::string>("4.5"));
}

TEST_F(ServerTest, LargeBodyGoesCompressedToAClientThatTakesGzip) {
  // The body is one repeated letter, so it shrinks to almost nothing: the bound of 1000 bytes
  // below covers headers and body together.
  start({}, std::string(4096, 'x'));
  const std::string packed = roundTrip(port, "GET /metrics HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n");
  EXPECT_NE(packed.find("Content-Encoding: gzip\r\n"), std::string::npos) << packed.substr(0, 300);
  EXPECT_NE(packed.find("Vary: Accept-Encoding\r\n"), std::string::npos);
  EXPECT_LT(packed.size(), 1000u);
  // The same server and the same body, so the difference comes from the request's Accept-Encoding
  // alone.
  const std::string plain = roundTrip(port, "GET /metrics HTTP/1.1\r\nAccept-Encoding: identity\r\n\r\n");
  EXPECT_EQ(plain.find("Content-Encoding"), std::string::npos) << plain.substr(0, 300);
  EXPECT_NE(plain.find("Content-Length: 4096\r\n"), std::string::npos);
}

TEST_F(ServerTest, HeadGetsTheHeadersWithoutTheBody) {
  start();
  const std::string got = roundTrip(port, "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  EXPECT_EQ(got.find("answer"), std::string::npos) << got;
  // Ending on the blank line shows that not a single body byte was sent, whatever its text.
  EXPECT_EQ(got.substr(got.size() - 4), "\r\n\r\n") << got;
}

// The client still has to receive the answer intact although 100,000 bytes it sent are of no
// interest to the handler.
TEST_F(ServerTest, RequestWithABodyIsAnsweredWithoutReadingIt) {
  start();
  const std::string got =
      roundTrip(port, "POST /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b'));
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got.substr(0, 200);
  EXPECT_EQ(server->stats().served, 1u);
}

TEST_F(ServerTest, RefusalsCarryOurTextAndNeverReachTheHandler) {
  start();
  struct Case {
    std::string request, status;
  };
  // One request for each refusal: a target that is too long, a line that is no request, and
  // headers that are too large.
  const Case cases[] = {
      {"GET /" + std::string(64 * 1024, 'a') + " HTTP/1.1\r\n\r\n", "414"},
      {"NONSENSE\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nX: " + std::string(16 * 1024, 'b') + "\r\n\r\n", "431"},
  };
  for (const Case& c : cases) {
    const std::string got = roundTrip(port, c.request);
    EXPECT_EQ(got.rfind("HTTP/1.1 " + c.status, 0), 0u) << got.substr(0, 200);
    // The body comes from the second function given to the server, which builds it from the status
    // alone.
    EXPECT_NE(got.find("error " + c.status + "\n"), std::string::npos) << got.substr(0, 200);
    // The long target is made of this letter, so this shows that a refusal does not echo the
    // request.
    EXPECT_EQ(got.find("aaaa"), std::string::npos);
  }
  EXPECT_EQ(seenCount(), 0u);
  // All three refusals count as malformed, whatever their status.
  EXPECT_EQ(server->stats().malformed, 3u);
}

TEST_F(ServerTest, HandlerStatusGoesOut) {
  start();
  // The handler answers 418 for this path only, so the status line must come from its reply.
  EXPECT_EQ(roundTrip(port, "GET /teapot HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 418", 0), 0u);
}

TEST_F(ServerTest, SlowSenderIsDroppedAtTheReadDeadlineHoweverItTrickles) {
  ServerLimits limits;
  limits.readDeadline = milliseconds(300);
  start(limits);
  const int fd = connectTo(port);
  ASSERT_GE(fd, 0);
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n";
  const auto started = std::chrono::steady_clock::now();
  bool closed = false;
  // A byte every 50 ms: every read finds something, yet the whole head would take 1.8 s.
  for (std::size_t i = 0; i < request.size() && !closed; ++i) {
    sendAll(fd, request.substr(i, 1));
    // The wait doubles as the pacing between bytes: it lasts the full 50 ms while the connection
    // stays open and ends early once it closes.
    closed = closedWithin(fd, milliseconds(50));
  }
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(fd);
  EXPECT_TRUE(closed);
  // With a deadline of 300 ms the close is due after about six bytes. If each byte started the
  // deadline anew, the whole head would get through and the handler would see it.
  EXPECT_LT(took, milliseconds(1500));
  EXPECT_EQ(seenCount(), 0u);
  EXPECT_EQ(server->stats().dropped, 1u);
}

TEST_F(ServerTest, BeyondTheRequestsInServiceTheAnswerIs503AtOnce) {
  ServerLimits limits;
  limits.inService = 2;
  start(limits);
  // Closed before any request is sent, so both of the following ones stay in service.
  gate.set(false);
  std::vector<std::thread> held;
  // Given its full size before the threads start: each writes its own element, and the vector must
  // not move meanwhile.
  std::vector<std::string> heldAnswers(2);
  for (int i = 0; i < 2; ++i) {
    // A thread for each client, since roundTrip returns only when the answer is complete.
    held.emplace_back([&, i] { heldAnswers[i] = roundTrip(port, "GET /metrics HTTP/1.1\r\n\r\n"); });
  }
  // Without this wait the third request could arrive before the first two and take one of their
  // places.
  gate.waitInside(2);
  // The gate is still closed, so an answer now cannot have passed through the handler.
  const std::string refused = roundTrip(port, "GET /metrics HTTP/1.1\r\n\r\n");
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos) << refused;
  EXPECT_EQ(server->stats().busy, 1u);
  gate.set(true);
  // The answers may be read only after the join.
  for (std::thread& t : held) t.join();
  for (const std::string& a : heldAnswers) EXPECT_EQ(a.rfind("HTTP/1.1 200", 0), 0u) << a;
  // Room again once they are answered.
  EXPECT_EQ(roundTrip(port, "GET /metrics HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(ServerTest, NewConnectionClosesTheOneReadingLongestWhenAllAreTaken) {
  ServerLimits limits;
  limits.connections = 3;
  start(limits);
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(connectTo(port));
    ASSERT_GE(idle.back(), 0);
    sendAll(idle.back(), "GET");  // accepted and reading, in this order
    // The pause lets the server take each connection before the next arrives, so that idle[0] is
    // the one reading longest.
    std::this_thread::sleep_for(milliseconds(20));
  }
  // The fourth connection with room for three: it is served at once, at the cost of an idle one.
  EXPECT_EQ(roundTrip(port, "GET /metrics HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_TRUE(closedWithin(idle[0], milliseconds(2000)));
  // The newest idle connection must survive, which shows that the choice goes by age. A wait of 0
  // only looks at its state now.
  EXPECT_FALSE(closedWithin(idle[2], milliseconds(0)));
  for (int fd : idle) ::close(fd);
  EXPECT_GE(server->stats().dropped, 1u);
}

TEST_F(ServerTest, ClientThatNeverReadsIsDroppedAtTheWriteDeadline) {
  ServerLimits limits;
  limits.writeDeadline = milliseconds(300);
  start(limits, std::string(64 << 20, 'x'));  // far more than the sockets' buffers hold
  const int fd = connectTo(port);
  ASSERT_GE(fd, 0);
  // A small receive buffer on the client's side makes the server's writes stall early.
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sendAll(fd, "GET /metrics HTTP/1.1\r\n\r\n");
  const auto started = std::chrono::steady_clock::now();
  // Asks for the counter every 10 ms rather than sleeping a fixed time, and gives up after 10
  // seconds so that a missing drop fails below.
  while (server->stats().dropped == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::close(fd);
  EXPECT_EQ(server->stats().dropped, 1u);
  // It held no worker: the next request is answered.
  EXPECT_EQ(roundTrip(port, "HEAD / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(ServerTest, PortInUseIsRefusedNotShared) {
  start();
  // Its two functions are never called; the test ends at bind.
  HttpServer second([](const HttpRequest&) { return HttpReply{}; }, [](int) { return std::string(); });
  const MaybeError err = second.bind("127.0.0.1", port, false);
  ASSERT_TRUE(err.has_value());
  // The text names address and port and ends with the system's own reason, so it is compared with
  // strerror rather than with fixed words.
  EXPECT_EQ(err->text(), "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(EADDRINUSE));
}

TEST(HttpServer, AddressNotOnThisMachineIsRefused) {
  HttpServer server([](const HttpRequest&) { return HttpReply{}; }, [](int) { return std::string(); });
  // 192.0.2.0/24 is reserved for documentation: no machine has it.
  const MaybeError err = server.bind("192.0.2.1", 9741, false);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), std::string("cannot listen on 192.0.2.1:9741: ") + std::strerror(EADDRNOTAVAIL));
}

// A stop that comes first has to be remembered. serve() runs on the test's own thread here, so a
// forgotten stop would block the test for good.
TEST(HttpServer, StopBeforeServeEndsServeAtOnce) {
  HttpServer server([](const HttpRequest&) { return HttpReply{}; }, [](int) { return std::string(); });
  ASSERT_EQ(server.bind("127.0.0.1", freePort(), false), std::nullopt);
  server.stop();
  EXPECT_EQ(server.serve(), std::nullopt);
}

}  // namespace
}  // namespace dorvik::http
