#pragma once
// Where the exporter listens: a numeric IP address and a TCP port, as given to --listen.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace dorvik::serve {

// Loopback only unless told otherwise: the figures name the machine's processes and devices.
inline constexpr std::string_view kDefaultListenHost = "127.0.0.1";
// In the exporters' range 9100-9999, clear of the ports the widely used exporters take.
inline constexpr std::uint16_t kDefaultListenPort = 9741;

struct ListenAddress {
  std::string host;  // a numeric IPv4 or IPv6 address, without brackets
  std::uint16_t port = 0;
  bool ipv6 = false;
};

ListenAddress defaultListenAddress();

// "HOST:PORT", "[V6]:PORT" or ":PORT" (every IPv4 interface). HOST is a numeric address or
// "localhost"; PORT is 1 to 65535. The error text names what is wrong, never more than a
// short quote of the input.
Result<ListenAddress> parseListenAddress(std::string_view text);

// The address as it is written on the command line ("127.0.0.1:9741", "[::1]:9741").
std::string formatListenAddress(const ListenAddress& address);

}  // namespace dorvik::serve
