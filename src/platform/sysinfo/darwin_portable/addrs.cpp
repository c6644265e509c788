/*
 * Turns raw interface addresses into text with a prefix length and groups them by interface name.
 * groupInterfaces calls formatAddress for each entry, which in turn gets the prefix from
 * prefixLength; netmaskBytes cuts the mask bytes out of a socket address that may be shorter than
 * its full form.
 */
#include "platform/sysinfo/darwin_portable/addrs.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>

namespace dorvik::sysinfo::darwin {
namespace {

// The mask keeps the top two bits of the second byte, so fe80 to febf match and fec0 does not.
bool isLinkLocalV6(const std::array<std::uint8_t, 16>& a) { return a[0] == 0xfe && (a[1] & 0xc0) == 0x80; }

}  // namespace

std::vector<std::uint8_t> netmaskBytes(const unsigned char* sockaddr, std::size_t length, std::size_t offset,
                                       std::size_t width) {
  // Checking this first keeps the unsigned subtraction below from wrapping around.
  if (sockaddr == nullptr || length <= offset) return {};
  // A shortened mask yields fewer bytes: length 7, offset 4 and width 4 give 3.
  const std::size_t available = std::min(width, length - offset);
  return std::vector<std::uint8_t>(sockaddr + offset, sockaddr + offset + available);
}

int prefixLength(const std::vector<std::uint8_t>& netmask, int maxBits) {
  int bits = 0;
  for (std::uint8_t byte : netmask) {
    for (int bit = 7; bit >= 0; --bit) {
      if (bits >= maxBits || (byte & (1u << bit)) == 0) return bits;
      ++bits;
    }
  }
  return std::min(bits, maxBits);
}

std::string formatAddress(const RawAddress& raw) {
  char text[INET6_ADDRSTRLEN] = {};
  if (raw.family == AddressFamily::v4) {
    if (inet_ntop(AF_INET, raw.address.data(), text, sizeof text) == nullptr) return "";
    const int prefix = raw.hasNetmask ? prefixLength(raw.netmask, 32) : 32;
    return std::string(text) + "/" + std::to_string(prefix);
  }
  if (raw.family == AddressFamily::v6) {
    std::array<std::uint8_t, 16> address = raw.address;
    const bool linkLocal = isLinkLocalV6(address);
    if (linkLocal) {
      // Bits 16 to 31 of a link-local address are zero by definition; the system may keep the
      // interface index there.
      address[2] = 0;
      // With both bytes cleared, fe80:4::1 on en0 prints as fe80::1%en0.
      address[3] = 0;
    }
    if (inet_ntop(AF_INET6, address.data(), text, sizeof text) == nullptr) return "";
    std::string formatted(text);
    if (linkLocal && !raw.interface.empty()) formatted += "%" + raw.interface;
    const int prefix = raw.hasNetmask ? prefixLength(raw.netmask, 128) : 128;
    return formatted + "/" + std::to_string(prefix);
  }
  return "";
}

// Interfaces keep the order in which they first appear. One whose addresses cannot be formatted is
// still listed, with no addresses.
std::vector<InterfaceAddrs> groupInterfaces(const std::vector<RawAddress>& raws) {
  std::vector<InterfaceAddrs> interfaces;
  for (const RawAddress& raw : raws) {
    if (raw.interface.empty()) continue;
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [&](const InterfaceAddrs& i) { return i.name == raw.interface; });
    if (it == interfaces.end()) {
      interfaces.push_back(InterfaceAddrs{raw.interface, {}});
      // Adding an element may move the vector's storage, so the iterator is taken anew.
      it = interfaces.end() - 1;
    }
    std::string text = formatAddress(raw);
    if (!text.empty()) it->addrs.push_back(std::move(text));
  }
  return interfaces;
}

}  // namespace dorvik::sysinfo::darwin
