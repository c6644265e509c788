// The HTTP server on a real loopback socket: what reaches the handler, what the client gets
// back, the library's own refusals, and binding errors.
#include "platform/http/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::http {
namespace {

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

// Sends `request` whole and reads until the server closes the connection.
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "(no connection)";
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = freePort();
    server = std::make_unique<HttpServer>(
        [this](const HttpRequest& request) {
          std::lock_guard<std::mutex> lock(mu);
          seen.push_back(request);
          HttpReply reply;
          reply.status = request.path == "/teapot" ? 418 : 200;
          reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
          reply.body = "answer\n";
          reply.headers.emplace_back("Allow", "GET, HEAD");
          return reply;
        },
        [](int status) { return "error " + std::to_string(status) + "\n"; });
    ASSERT_EQ(server->bind("127.0.0.1", port, false), std::nullopt);
    serving = std::thread([this] { served = server->serve(); });
  }
  void TearDown() override {
    server->stop();
    if (serving.joinable()) serving.join();
    EXPECT_EQ(served, std::nullopt);
  }

  std::uint16_t port = 0;
  std::unique_ptr<HttpServer> server;
  std::thread serving;
  MaybeError served;
  std::mutex mu;
  std::vector<HttpRequest> seen;
};

TEST_F(ServerTest, HandlerAnswersEveryRequestOnAConnectionOfItsOwn) {
  const std::string got = exchange(port,
                                   "GET /metrics?x=1 HTTP/1.1\r\nHost: a\r\n"
                                   "X-Prometheus-Scrape-Timeout-Seconds: 4.5\r\n\r\n");
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Allow: GET, HEAD\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 7), "answer\n") << got;
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/metrics");
  EXPECT_EQ(seen[0].scrapeTimeout, std::optional<std::string>("4.5"));
}

TEST_F(ServerTest, HeadGetsTheHeadersWithoutTheBody) {
  const std::string got = exchange(port, "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  EXPECT_EQ(got.find("answer"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 4), "\r\n\r\n") << got;
}

TEST_F(ServerTest, BodyOfAnyMethodIsNotReadBeforeTheHandlerAnswers) {
  const std::string got = exchange(port, "POST /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
}

TEST_F(ServerTest, LibraryRefusalsCarryOurTextAndNeverReachTheHandler) {
  struct Case {
    std::string request, status;
  };
  const Case cases[] = {
      {"GET /" + std::string(64 * 1024, 'a') + " HTTP/1.1\r\n\r\n", "414"},
      {"NONSENSE\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nX: " + std::string(16 * 1024, 'b') + "\r\n\r\n", "400"},
  };
  for (const Case& c : cases) {
    const std::string got = exchange(port, c.request);
    EXPECT_EQ(got.rfind("HTTP/1.1 " + c.status, 0), 0u) << got.substr(0, 200);
    EXPECT_NE(got.find("error " + c.status + "\n"), std::string::npos) << got.substr(0, 200);
    EXPECT_EQ(got.find("aaaa"), std::string::npos);
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ServerTest, HandlerStatusGoesOut) {
  const std::string got = exchange(port, "GET /teapot HTTP/1.1\r\n\r\n");
  EXPECT_EQ(got.rfind("HTTP/1.1 418", 0), 0u) << got;
}

TEST_F(ServerTest, PortInUseIsRefusedNotShared) {
  HttpServer second([](const HttpRequest&) { return HttpReply{}; }, [](int) { return std::string(); });
  const MaybeError err = second.bind("127.0.0.1", port, false);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(EADDRINUSE));
}

TEST(HttpServer, AddressNotOnThisMachineIsRefused) {
  HttpServer server([](const HttpRequest&) { return HttpReply{}; }, [](int) { return std::string(); });
  // 192.0.2.0/24 is reserved for documentation: no machine has it.
  const MaybeError err = server.bind("192.0.2.1", 9741, false);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), std::string("cannot listen on 192.0.2.1:9741: ") + std::strerror(EADDRNOTAVAIL));
}

}  // namespace
}  // namespace dorvik::http
