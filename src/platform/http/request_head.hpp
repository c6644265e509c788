#pragma once
// The head of an HTTP/1.x request (request line and header lines), read as its bytes come in,
// within fixed limits. Nothing after the head is read: the server answers and closes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dorvik::http {

struct HttpRequest {
  std::string method;
  std::string path;                           // percent-decoded, without the query
  std::optional<std::string> scrapeTimeout;   // X-Prometheus-Scrape-Timeout-Seconds, when sent
  std::optional<std::string> authorization;   // Authorization, when sent
  bool acceptsGzip = false;                   // Accept-Encoding takes gzip
  std::string peer;                           // the client's address, set by the server
};

struct HeadLimits {
  std::size_t requestLine = std::size_t{8} * 1024;  // beyond: 414
  std::size_t head = std::size_t{16} * 1024;       // request line and headers together; beyond: 431
};

class RequestHeadParser {
 public:
  enum class State { NeedMore, Done, Refused };

  explicit RequestHeadParser(HeadLimits limits = {}) : limits_(limits) {}

  // Takes the next bytes. Once Done or Refused, further bytes are ignored.
  State feed(std::string_view bytes);

  State state() const { return state_; }
  // When Done.
  const HttpRequest& request() const { return request_; }
  // When Refused: 400, 414 or 431.
  int refusal() const { return refusal_; }

 private:
  State refuse(int status);
  State parseLine(std::string_view line);

  HeadLimits limits_;
  State state_ = State::NeedMore;
  int refusal_ = 0;
  std::string pending_;  // the bytes of the line not yet ended
  std::size_t seen_ = 0;
  bool haveRequestLine_ = false;
  HttpRequest request_;
};

}  // namespace dorvik::http
