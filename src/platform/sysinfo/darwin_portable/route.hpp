#pragma once
// Network counters of the macOS backend, read from the routing sysctl's interface list with
// 64-bit statistics: one "interface info 2" message per interface, each holding the 64-bit
// interface data (whose byte counters do not wrap at 4 GiB) and, after it, the interface's
// link-level address with its name. Walking that buffer is portable and tested everywhere; the
// macOS build checks every layout figure below against the system headers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo::darwin {

namespace ifmsg {
// Every routing message starts with its length (16 bits), a version byte and a type byte.
inline constexpr std::size_t kLengthOffset = 0;
inline constexpr std::size_t kTypeOffset = 3;
inline constexpr std::size_t kCommonHeaderSize = 4;
inline constexpr std::uint8_t kTypeInterfaceInfo2 = 0x12;

// The interface-info-2 header.
inline constexpr std::size_t kAddrsOffset = 4;   // int: which addresses follow
inline constexpr std::size_t kIndexOffset = 12;  // unsigned short: interface index
inline constexpr std::size_t kDataOffset = 32;   // the 64-bit interface data
inline constexpr std::size_t kHeaderSize = 160;  // the header with the interface data

// Counters inside the 64-bit interface data, each an unsigned 64-bit integer.
inline constexpr std::size_t kPacketsInOffset = 24;
inline constexpr std::size_t kErrorsInOffset = 32;
inline constexpr std::size_t kPacketsOutOffset = 40;
inline constexpr std::size_t kErrorsOutOffset = 48;
inline constexpr std::size_t kBytesInOffset = 64;
inline constexpr std::size_t kBytesOutOffset = 72;
inline constexpr std::size_t kDropsInOffset = 96;

// Address bits, in the order the addresses follow the header; the interface's own
// link-level address is the fifth.
inline constexpr int kAddressSlots = 8;
inline constexpr int kInterfaceAddressSlot = 4;
// Each address takes its own length rounded up to this many bytes, at least this many.
inline constexpr std::size_t kAddressAlign = 4;

// Link-level address: length and family bytes, then index, type, name length, address
// length, selector length, then the name followed by the address.
inline constexpr std::uint8_t kFamilyLink = 18;
inline constexpr std::size_t kLinkNameLengthOffset = 5;
inline constexpr std::size_t kLinkDataOffset = 8;
}  // namespace ifmsg

// One interface's 64-bit counters; `name` is empty when the message carried none.
struct InterfaceCounters {
  std::uint16_t index = 0;
  std::string name;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t packetsIn = 0;
  std::uint64_t packetsOut = 0;
  std::uint64_t errorsIn = 0;
  std::uint64_t errorsOut = 0;
  std::uint64_t dropsIn = 0;  // the kernel counts no dropped output per interface
};

// Walks the messages in `data` (`size` bytes): messages of other types are skipped, and the
// walk stops at a message whose length is too small or runs past the end. An interface
// message too short for its header is skipped.
std::vector<InterfaceCounters> walkInterfaceMessages(const unsigned char* data, std::size_t size);

// One record per named interface (perNic), or one record named "all" with the sums.
std::vector<NetIOCounters> netCountersFrom(const std::vector<InterfaceCounters>& interfaces, bool perNic);

}  // namespace dorvik::sysinfo::darwin
