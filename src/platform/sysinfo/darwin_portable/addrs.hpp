#pragma once
// Interface addresses of the macOS backend: the "address/prefix" texts of each interface, from
// the address bytes and netmask bytes the system lists. Portable, so that it is tested on every
// platform.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo::darwin {

enum class AddressFamily { other, v4, v6 };

// One entry of the system's address list. Entries of other families (link-level addresses)
// still name their interface, so interfaces without an IP address are listed too.
struct RawAddress {
  std::string interface;
  AddressFamily family = AddressFamily::other;
  std::array<std::uint8_t, 16> address{};  // the first 4 bytes for v4
  bool hasNetmask = false;
  // The netmask bytes the system gave; a netmask may be cut short, and missing bytes are zero.
  std::vector<std::uint8_t> netmask;
};

// The netmask bytes of a socket address that is `length` bytes long (as the address itself
// says), taking at most `width` bytes from `offset` on; nothing past `length` is read.
std::vector<std::uint8_t> netmaskBytes(const unsigned char* sockaddr, std::size_t length, std::size_t offset,
                                       std::size_t width);

// Number of leading one bits of the netmask, at most `maxBits`.
int prefixLength(const std::vector<std::uint8_t>& netmask, int maxBits);

// "192.168.1.20/24", "fe80::1%en0/64". Link-local IPv6 addresses carry their interface name
// as the zone; the interface index the system keeps inside such an address is dropped. An
// address without a netmask gets the full prefix. "" for the other family.
std::string formatAddress(const RawAddress& raw);

// One record per interface name, in the order of first appearance, with its addresses in the
// system's order.
std::vector<InterfaceAddrs> groupInterfaces(const std::vector<RawAddress>& raws);

}  // namespace dorvik::sysinfo::darwin
