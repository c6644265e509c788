// Walking the routing sysctl's interface list with 64-bit counters, byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sysinfo/darwin_portable/route.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

// Builds messages as the kernel lays them out, with the offsets written out here on purpose
// (not taken from the code under test): header 160 bytes, interface data from byte 32,
// in/out packets at +24/+40, in/out bytes at +64/+72, then the link-level address.
class Messages {
 public:
  // Describes one message to build. The defaults give a well-formed one; the last three fields let
  // a test add leading addresses or make the message contradict itself.
  struct Interface {
    std::uint16_t index = 0;
    std::string name;
    std::uint64_t bytesIn = 0, bytesOut = 0, packetsIn = 0, packetsOut = 0;
    std::uint64_t errorsIn = 0, errorsOut = 0, dropsIn = 0;
    int addrs = 0x10;                       // the interface's own address follows
    std::vector<unsigned char> before;      // addresses placed ahead of it
    int nameLengthClaimed = -1;             // a name length that lies, when >= 0
  };

  // Appends one interface message: the fixed 160 bytes, then any leading addresses, then the
  // link-level address with the name. It returns the builder, so calls can be chained in the order
  // in which the walk should meet the messages.
  Messages& interface(const Interface& i) {
    std::vector<unsigned char> m(160, 0);
    m[2] = 5;     // version
    m[3] = 0x12;  // interface info with 64-bit data
    // This mask tells the reader which addresses follow, one bit for each. It is written as given
    // and does not change what is appended, so a mask of 0 still leaves the name bytes in the
    // message.
    put<std::int32_t>(m, 4, i.addrs);
    put<std::uint16_t>(m, 12, i.index);
    put<std::uint64_t>(m, 32 + 24, i.packetsIn);
    put<std::uint64_t>(m, 32 + 40, i.packetsOut);
    put<std::uint64_t>(m, 32 + 64, i.bytesIn);
    put<std::uint64_t>(m, 32 + 72, i.bytesOut);
    // Errors in and out lie at +32 and +48 of the interface data, each right behind the packet
    // count of its direction, and dropped input at +96.
    put<std::uint64_t>(m, 32 + 32, i.errorsIn);
    put<std::uint64_t>(m, 32 + 48, i.errorsOut);
    put<std::uint64_t>(m, 32 + 96, i.dropsIn);
    m.insert(m.end(), i.before.begin(), i.before.end());
    // Link-level address: length, family 18, index, type, name length, address length 6, ...
    std::vector<unsigned char> link(8, 0);
    link[1] = 18;
    // Only the claimed length is falsified here; the name itself is still stored at its real
    // length.
    link[5] =
        static_cast<unsigned char>(i.nameLengthClaimed >= 0 ? i.nameLengthClaimed : static_cast<int>(i.name.size()));
    link[6] = 6;
    link.insert(link.end(), i.name.begin(), i.name.end());
    // The hardware address follows the name without a separator, so the name length alone says
    // where the name ends. For "en0" that is 8 + 3 + 6 = 17 bytes, padded to 20 below.
    link.insert(link.end(), {0x3c, 0x22, 0xfb, 0x01, 0x02, 0x03});
    while (link.size() < 20 || link.size() % 4 != 0) link.push_back(0);
    // Set after the padding, so that the stored length covers it and leads to the end of the
    // address.
    link[0] = static_cast<unsigned char>(link.size());
    m.insert(m.end(), link.begin(), link.end());
    return append(std::move(m));
  }

  // A message of another type (a multicast address report), `length` bytes long.
  Messages& other(std::uint8_t type, std::size_t length) {
    // The body is filled with 0xAB, so a walk that took this for an interface message would report
    // absurd counters. The length must be at least 4, because the version and type bytes are
    // written without a check.
    std::vector<unsigned char> m(length, 0xAB);
    m[2] = 5;
    m[3] = type;
    return append(std::move(m));
  }

  // Appends the bytes untouched. Unlike the other two builders it does not write the length field,
  // so a false length survives.
  Messages& raw(const std::vector<unsigned char>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  template <class T>
  static void put(std::vector<unsigned char>& m, std::size_t at, T value) {
    // The caller names T explicitly, since it decides how many bytes are written. Copying bytes
    // also works at offsets that are not aligned for T.
    std::memcpy(m.data() + at, &value, sizeof value);
  }
  Messages& append(std::vector<unsigned char> m) {
    // The first two bytes hold the length of the whole message, which the walk uses to find the
    // next one. It is filled in last, when the size is final, and has to fit in 16 bits.
    put<std::uint16_t>(m, 0, static_cast<std::uint16_t>(m.size()));
    bytes_.insert(bytes_.end(), m.begin(), m.end());
    return *this;
  }
  std::vector<unsigned char> bytes_;
};

// `realSize` bytes whose message header claims `length` bytes.
std::vector<unsigned char> rawMessage(std::uint16_t length, std::uint8_t type, std::size_t realSize) {
  // The buffer needs at least 4 bytes for the length and the type; beyond that the claimed and the
  // real size may differ freely.
  std::vector<unsigned char> m(realSize, 0);
  std::memcpy(m.data(), &length, sizeof length);
  m[3] = type;
  return m;
}

Messages::Interface info(std::uint16_t index, std::string name, std::uint64_t bytesIn, std::uint64_t bytesOut,
                         std::uint64_t packetsIn, std::uint64_t packetsOut) {
  Messages::Interface i;
  i.index = index;
  i.name = std::move(name);
  i.bytesIn = bytesIn;
  i.bytesOut = bytesOut;
  i.packetsIn = packetsIn;
  i.packetsOut = packetsOut;
  return i;
}

std::vector<InterfaceCounters> walk(const std::vector<unsigned char>& b) {
  return walkInterfaceMessages(b.data(), b.size());
}

TEST(DarwinRoute, ReadsEveryInterfaceAndSkipsOtherMessages) {
  Messages m;
  // Neither byte count fits in 32 bits: a reader of 32-bit counters would see 1705032704 and
  // 705032704 instead.
  Messages::Interface en0 = info(6, "en0", 6000000000ull, 5000000000ull, 4100000, 3900000);
  en0.errorsIn = 7;
  en0.errorsOut = 8;
  en0.dropsIn = 9;
  m.interface(info(1, "lo0", 123456, 123456, 800, 800))
      .other(0x13, 48)  // multicast address of lo0
      .interface(en0)
      .other(0x13, 52);
  const auto interfaces = walk(m.bytes());
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].name, "lo0");
  EXPECT_EQ(interfaces[0].index, 1);
  EXPECT_EQ(interfaces[1].name, "en0");
  EXPECT_EQ(interfaces[1].index, 6);
  // Past 4 GiB: the 64-bit counters, not 32-bit ones.
  EXPECT_EQ(interfaces[1].bytesIn, 6000000000ull);
  EXPECT_EQ(interfaces[1].bytesOut, 5000000000ull);
  EXPECT_EQ(interfaces[1].packetsIn, 4100000u);
  EXPECT_EQ(interfaces[1].packetsOut, 3900000u);
  EXPECT_EQ(interfaces[1].errorsIn, 7u);
  EXPECT_EQ(interfaces[1].errorsOut, 8u);
  EXPECT_EQ(interfaces[1].dropsIn, 9u);
}

TEST(DarwinRoute, AddressesAheadOfTheInterfaceAddressAreSkipped) {
  Messages::Interface en5 = info(9, "en5", 10, 20, 1, 2);
  // Addresses follow in the order of their bits, lowest first, so the reader has to step over two
  // before it reaches the one with the name.
  en5.addrs = 0x01 | 0x04 | 0x10;                 // destination and netmask come first
  en5.before = std::vector<unsigned char>(16 + 8, 0);
  en5.before[0] = 16;  // a 16-byte address
  // The stored length is 5 but the next address starts at a multiple of 4, so the link-level
  // address begins 16 + 8 = 24 bytes after the header. Stepping by the bare 5 would land inside
  // the padding.
  en5.before[16] = 5;  // a 5-byte netmask, rounded up to 8
  Messages m;
  m.interface(en5);
  const auto interfaces = walk(m.bytes());
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].name, "en5");
  EXPECT_EQ(interfaces[0].bytesOut, 20u);
}

// A name that cannot be read costs only the name: the interface stays in the list with its index.
TEST(DarwinRoute, MissingOrOversizedNameLeavesTheNameEmpty) {
  Messages::Interface noAddress = info(3, "en1", 1, 1, 1, 1);
  noAddress.addrs = 0;
  Messages::Interface lying = info(4, "en2", 1, 1, 1, 1);
  lying.nameLengthClaimed = 16;  // runs 4 bytes past the address, which ends the message and the list
  Messages::Interface wild = info(5, "en3", 1, 1, 1, 1);
  // This address starts 200 bytes before the end of the list, so the claimed 8 + 255 bytes run out
  // of its own message and out of the buffer as well. Its place in the middle shows that the walk
  // still finds the message after it.
  wild.nameLengthClaimed = 255;
  Messages m;
  m.interface(noAddress).interface(wild).interface(lying);
  const auto interfaces = walk(m.bytes());
  ASSERT_EQ(interfaces.size(), 3u);
  EXPECT_EQ(interfaces[1].name, "");
  EXPECT_EQ(interfaces[0].name, "");
  EXPECT_EQ(interfaces[0].index, 3);
  EXPECT_EQ(interfaces[2].name, "");
  EXPECT_EQ(interfaces[2].index, 4);
}

// Every bad tail follows one valid message, whose interface must survive. A length of zero matters
// most, as a walk that moved on by it would never end.
TEST(DarwinRoute, MalformedLengthsStopTheWalkWithoutReadingPastTheEnd) {
  Messages ok;
  ok.interface(info(1, "en0", 1, 2, 3, 4));
  struct Case {
    const char* name;
    std::vector<unsigned char> tail;
  };
  const Case cases[] = {
      {"zero length", rawMessage(0, 0x12, 160)},
      {"length below the common header", rawMessage(3, 0x12, 160)},
      {"length past the end", rawMessage(400, 0x12, 200)},
      {"stray bytes shorter than a header", {0x10, 0x00}},
  };
  // Each case starts from a fresh copy, because raw() appends to the builder.
  for (const Case& c : cases) {
    Messages m = ok;
    m.raw(c.tail);
    const auto interfaces = walk(m.bytes());
    ASSERT_EQ(interfaces.size(), 1u) << c.name;
    EXPECT_EQ(interfaces[0].name, "en0") << c.name;
  }
  EXPECT_TRUE(walkInterfaceMessages(nullptr, 100).empty());
  EXPECT_TRUE(walkInterfaceMessages(ok.bytes().data(), 3).empty());
}

// This length is consistent with the bytes present but smaller than the 160 an interface message
// needs. The walk can therefore trust it for the step to the next message, and only leaves this
// one out.
TEST(DarwinRoute, ShortInterfaceMessageIsSkippedAndTheWalkGoesOn) {
  Messages m;
  m.raw(rawMessage(100, 0x12, 100)).interface(info(2, "en0", 7, 8, 0, 0));
  const auto interfaces = walk(m.bytes());
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].name, "en0");
}

TEST(DarwinRoute, EveryTruncationOfAValidListIsSafe) {
  // Under the address sanitizer this catches any read past the given size.
  Messages m;
  m.interface(info(1, "lo0", 1, 1, 1, 1)).other(0x13, 48).interface(info(6, "en0", 5, 6, 7, 8));
  const std::vector<unsigned char>& full = m.bytes();
  for (std::size_t size = 0; size <= full.size(); ++size) {
    // Each prefix gets a vector of its own size, so that a read past the cut leaves the
    // allocation. A cut in the full list would still point at valid bytes and go unnoticed.
    std::vector<unsigned char> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    const auto interfaces = walk(cut);
    // A cut may lose messages or a name, but it must never invent an interface or return part of a
    // name.
    EXPECT_LE(interfaces.size(), 2u);
    for (const auto& i : interfaces) EXPECT_TRUE(i.name == "lo0" || i.name == "en0" || i.name.empty());
  }
  EXPECT_EQ(walk(full).size(), 2u);
}

TEST(DarwinRoute, CountersPerInterfaceOrSummed) {
  const std::vector<InterfaceCounters> interfaces = {
      {1, "lo0", 100, 100, 10, 10},
      {6, "en0", 5000000000ull, 1000, 50, 20, 1, 2, 3},
      {7, "", 999, 999, 9, 9},  // nameless: left out
  };
  // In becomes received and out becomes sent; all seven counters of en0 differ, so a swapped pair
  // would show.
  const auto perNic = netCountersFrom(interfaces, true);
  ASSERT_EQ(perNic.size(), 2u);
  EXPECT_EQ(perNic[1].name, "en0");
  EXPECT_EQ(perNic[1].bytesRecv, 5000000000ull);
  EXPECT_EQ(perNic[1].bytesSent, 1000u);
  EXPECT_EQ(perNic[1].packetsRecv, 50u);
  EXPECT_EQ(perNic[1].packetsSent, 20u);
  EXPECT_EQ(perNic[1].errorsRecv, 1u);
  EXPECT_EQ(perNic[1].errorsSent, 2u);
  EXPECT_EQ(perNic[1].dropsRecv, 3u);
  EXPECT_FALSE(perNic[1].dropsSentKnown) << "the kernel counts no dropped output";

  // The sum takes in the loopback interface, 5000000000 + 100 bytes received, but not the 999 of
  // the nameless entry.
  const auto summed = netCountersFrom(interfaces, false);
  ASSERT_EQ(summed.size(), 1u);
  EXPECT_EQ(summed[0].name, "all");
  EXPECT_EQ(summed[0].bytesRecv, 5000000100ull);
  EXPECT_EQ(summed[0].bytesSent, 1100u);
}

}  // namespace
}  // namespace dorvik::sysinfo::darwin
