#include "serve/listen_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

#include "serve/quote.hpp"

namespace dorvik::serve {
namespace {

Result<ListenAddress> bad(std::string_view text, const std::string& why) {
  return failure<ListenAddress>(Error("bad listen address \"" + quoteForMessage(text) + "\": " + why));
}

}  // namespace

ListenAddress defaultListenAddress() {
  return ListenAddress{std::string(kDefaultListenHost), kDefaultListenPort, false};
}

Result<ListenAddress> parseListenAddress(std::string_view text) {
  std::string_view host;
  std::string_view port;
  bool bracketed = false;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return bad(text, "no closing bracket");
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (rest.empty() || rest.front() != ':') return bad(text, "expected HOST:PORT");
    port = rest.substr(1);
    bracketed = true;
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return bad(text, "expected HOST:PORT");
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return bad(text, "an IPv6 address goes in brackets");
  }

  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value < 1 || value > 65535) {
    return bad(text, "the port is not a number from 1 to 65535");
  }

  ListenAddress address;
  address.port = static_cast<std::uint16_t>(value);
  if (host.empty()) {
    if (bracketed) return bad(text, "empty host");
    address.host = "0.0.0.0";
    return success(address);
  }
  if (host == "localhost") {
    address.host = std::string(kDefaultListenHost);
    return success(address);
  }
  const std::string hostText(host);
  unsigned char buf[sizeof(in6_addr)];
  if (bracketed) {
    if (inet_pton(AF_INET6, hostText.c_str(), buf) != 1) return bad(text, "not a numeric IPv6 address");
    address.ipv6 = true;
  } else if (inet_pton(AF_INET, hostText.c_str(), buf) != 1) {
    return bad(text, "not a numeric IPv4 address (IPv6 goes in brackets)");
  }
  address.host = hostText;
  return success(address);
}

std::string formatListenAddress(const ListenAddress& address) {
  const std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
  return host + ":" + std::to_string(address.port);
}

}  // namespace dorvik::serve
