/*
 * Decodes a buffer of routing messages into interface counters, then maps those to the shared
 * network records. The walk steps from message to message by each one's stated length, and for
 * interface messages reads the counters at fixed offsets and the name from the address list behind
 * the header. Each length is checked against the bytes left before anything relies on it. The
 * second stage works on the decoded records alone and drops those without a name.
 */
#include "platform/sysinfo/darwin_portable/route.hpp"

#include <cstring>

namespace dorvik::sysinfo::darwin {
namespace {

template <class T>
T readAt(const unsigned char* data, std::size_t offset) {
  T value{};
  // Fields may lie at unaligned addresses, so they are copied out, not read through a cast
  // pointer.
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

std::size_t roundedAddressLength(std::uint8_t length) {
  if (length == 0) return ifmsg::kAddressAlign;
  // Rounds up to a multiple of 4: 20 stays 20, 21 becomes 24. A length of 0 still takes one unit
  // of 4.
  return (static_cast<std::size_t>(length) + ifmsg::kAddressAlign - 1) / ifmsg::kAddressAlign * ifmsg::kAddressAlign;
}

// The name in the link-level address that follows the header, or "" when there is none or
// it does not fit in the message.
std::string interfaceName(const unsigned char* message, std::size_t length, int addrs) {
  if ((addrs & (1 << ifmsg::kInterfaceAddressSlot)) == 0) return "";
  std::size_t offset = ifmsg::kHeaderSize;
  // Only addresses whose bit is set take up space, so the ones before the link-level slot are
  // stepped over one by one. With just bit 4 set, the name's address starts right at offset 160.
  for (int slot = 0; slot < ifmsg::kInterfaceAddressSlot; ++slot) {
    if ((addrs & (1 << slot)) == 0) continue;
    if (offset >= length) return "";
    offset += roundedAddressLength(message[offset]);
  }
  // The first test keeps the subtraction from wrapping; the second ensures that the 8 fixed bytes
  // read below are present.
  if (offset >= length || length - offset < ifmsg::kLinkDataOffset) return "";
  const unsigned char* address = message + offset;
  const std::size_t addressLength = address[0];
  if (address[1] != ifmsg::kFamilyLink) return "";
  const std::size_t nameLength = address[ifmsg::kLinkNameLengthOffset];
  const std::size_t nameEnd = ifmsg::kLinkDataOffset + nameLength;
  // The name must end within both the address's own length and the message. A 3-byte name ends at
  // 11, so an address length of 10 is refused.
  if (nameEnd > addressLength || nameEnd > length - offset) return "";
  return std::string(reinterpret_cast<const char*>(address + ifmsg::kLinkDataOffset), nameLength);
}

}  // namespace

std::vector<InterfaceCounters> walkInterfaceMessages(const unsigned char* data, std::size_t size) {
  std::vector<InterfaceCounters> interfaces;
  if (data == nullptr) return interfaces;
  std::size_t offset = 0;
  // The subtraction can't wrap, since offset grows only by lengths that were checked to fit in the
  // rest.
  while (size - offset >= ifmsg::kCommonHeaderSize) {
    const unsigned char* message = data + offset;
    const std::size_t length = readAt<std::uint16_t>(message, ifmsg::kLengthOffset);
    // The lower bound also guarantees progress: a length of 0 would keep the walk at the same
    // message forever.
    if (length < ifmsg::kCommonHeaderSize || length > size - offset) break;
    if (message[ifmsg::kTypeOffset] == ifmsg::kTypeInterfaceInfo2 && length >= ifmsg::kHeaderSize) {
      InterfaceCounters c;
      const int addrs = readAt<std::int32_t>(message, ifmsg::kAddrsOffset);
      c.index = readAt<std::uint16_t>(message, ifmsg::kIndexOffset);
      c.name = interfaceName(message, length, addrs);
      c.bytesIn = readAt<std::uint64_t>(message, ifmsg::kDataOffset + ifmsg::kBytesInOffset);
      c.bytesOut = readAt<std::uint64_t>(message, ifmsg::kDataOffset + ifmsg::kBytesOutOffset);
      c.packetsIn = readAt<std::uint64_t>(message, ifmsg::kDataOffset + ifmsg::kPacketsInOffset);
      c.packetsOut = readAt<std::uint64_t>(message, ifmsg::kDataOffset + ifmsg::kPacketsOutOffset);
      c.errorsIn = readAt<std::uint64_t>(message, ifmsg::kDataOffset + ifmsg::kErrorsInOffset);
      c.errorsOut = readAt<std::uint64_t>(message, ifmsg::kDataOffset + ifmsg::kErrorsOutOffset);
      c.dropsIn = readAt<std::uint64_t>(message, ifmsg::kDataOffset + ifmsg::kDropsInOffset);
      interfaces.push_back(std::move(c));
    }
    offset += length;
  }
  return interfaces;
}

std::vector<NetIOCounters> netCountersFrom(const std::vector<InterfaceCounters>& interfaces, bool perNic) {
  std::vector<NetIOCounters> counters;
  NetIOCounters total;
  total.name = "all";
  // The messages carry no count of dropped output, so the field is marked unknown here and in the
  // per-interface records.
  total.dropsSentKnown = false;
  for (const InterfaceCounters& i : interfaces) {
    if (i.name.empty()) continue;
    if (perNic) {
      NetIOCounters c;
      c.name = i.name;
      c.bytesSent = i.bytesOut;
      c.bytesRecv = i.bytesIn;
      c.packetsSent = i.packetsOut;
      c.packetsRecv = i.packetsIn;
      c.errorsSent = i.errorsOut;
      c.errorsRecv = i.errorsIn;
      c.dropsRecv = i.dropsIn;
      c.dropsSentKnown = false;
      counters.push_back(std::move(c));
    } else {
      total.bytesSent += i.bytesOut;
      total.bytesRecv += i.bytesIn;
      total.packetsSent += i.packetsOut;
      total.packetsRecv += i.packetsIn;
      total.errorsSent += i.errorsOut;
      total.errorsRecv += i.errorsIn;
      total.dropsRecv += i.dropsIn;
    }
  }
  // Added even when no interface was named, so the summed form has exactly one record.
  if (!perNic) counters.push_back(total);
  return counters;
}

}  // namespace dorvik::sysinfo::darwin
