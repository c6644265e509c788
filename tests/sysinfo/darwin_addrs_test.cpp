// "address/prefix" texts from address and netmask bytes, grouped by interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sysinfo/darwin_portable/addrs.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

RawAddress v4(const std::string& ifname, std::vector<std::uint8_t> address, std::vector<std::uint8_t> mask) {
  RawAddress r;
  r.interface = ifname;
  r.family = AddressFamily::v4;
  std::copy(address.begin(), address.end(), r.address.begin());
  r.hasNetmask = true;
  r.netmask = std::move(mask);
  return r;
}

RawAddress v6(const std::string& ifname, std::vector<std::uint8_t> address, int prefix) {
  RawAddress r;
  r.interface = ifname;
  r.family = AddressFamily::v6;
  std::copy(address.begin(), address.end(), r.address.begin());
  r.hasNetmask = true;
  r.netmask.assign(16, 0);
  for (int bit = 0; bit < prefix; ++bit) r.netmask[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
  return r;
}

RawAddress link(const std::string& ifname) {
  RawAddress r;
  r.interface = ifname;
  return r;
}

TEST(DarwinAddrs, PrefixIsTheLeadingOneBitsOfTheNetmask) {
  struct Case {
    std::vector<std::uint8_t> mask;
    int maxBits;
    int prefix;
  };
  const Case cases[] = {
      {{255, 255, 255, 0}, 32, 24},
      {{255, 255, 255, 128}, 32, 25},
      {{255, 255, 255, 255}, 32, 32},
      {{255, 255}, 32, 16},             // cut short: the missing bytes are zero
      {{}, 32, 0},
      {{255, 0, 255, 0}, 32, 8},         // stops at the first zero bit
      {{255, 255, 255, 255, 255}, 32, 32},  // never more than the family allows
      {std::vector<std::uint8_t>(16, 255), 128, 128},
      {{255, 255, 255, 255, 255, 255, 255, 255}, 128, 64},
  };
  for (const Case& c : cases) EXPECT_EQ(prefixLength(c.mask, c.maxBits), c.prefix);
}

TEST(DarwinAddrs, NetmaskBytesNeverPassTheAddressLength) {
  // A socket address of 8 bytes whose address part starts at byte 4: only 4 bytes exist.
  const unsigned char sockaddr[16] = {8, 2, 0, 0, 255, 255, 240, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(netmaskBytes(sockaddr, 8, 4, 4), (std::vector<std::uint8_t>{255, 255, 240, 0}));
  EXPECT_EQ(netmaskBytes(sockaddr, 6, 4, 4), (std::vector<std::uint8_t>{255, 255}));
  EXPECT_TRUE(netmaskBytes(sockaddr, 4, 4, 4).empty());
  EXPECT_TRUE(netmaskBytes(sockaddr, 0, 4, 4).empty());
  EXPECT_TRUE(netmaskBytes(nullptr, 16, 4, 4).empty());
  EXPECT_EQ(netmaskBytes(sockaddr, 16, 4, 4).size(), 4u);  // no more than the family's width
}

TEST(DarwinAddrs, FormatsAddressSlashPrefix) {
  EXPECT_EQ(formatAddress(v4("en0", {192, 168, 1, 20}, {255, 255, 255, 0})), "192.168.1.20/24");
  EXPECT_EQ(formatAddress(v4("lo0", {127, 0, 0, 1}, {255})), "127.0.0.1/8");
  RawAddress noMask = v4("utun0", {10, 8, 0, 2}, {});
  noMask.hasNetmask = false;
  EXPECT_EQ(formatAddress(noMask), "10.8.0.2/32");

  EXPECT_EQ(formatAddress(v6("en0", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 64)),
            "2001:db8::5/64");
  EXPECT_EQ(formatAddress(v6("lo0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128)), "::1/128");
  EXPECT_EQ(formatAddress(link("en0")), "");
}

TEST(DarwinAddrs, LinkLocalGetsTheInterfaceAsZoneAndLosesTheEmbeddedIndex) {
  // fe80:4::1 as the system lists it: interface index 4 kept in the second group.
  const RawAddress embedded = v6("en0", {0xfe, 0x80, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 64);
  EXPECT_EQ(formatAddress(embedded), "fe80::1%en0/64");
  const RawAddress plain = v6("en0", {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x1c, 0x2b, 0, 0, 0, 0, 0, 0x9a}, 64);
  EXPECT_EQ(formatAddress(plain), "fe80::1c2b:0:0:9a%en0/64");
}

TEST(DarwinAddrs, GroupedByInterfaceInTheSystemsOrder) {
  const std::vector<RawAddress> raws = {
      link("lo0"),
      v4("lo0", {127, 0, 0, 1}, {255, 0, 0, 0}),
      v6("lo0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128),
      link("en0"),
      v6("en0", {0xfe, 0x80, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 64),
      link("bridge0"),
      v4("en0", {192, 168, 1, 20}, {255, 255, 255, 0}),
      link(""),
  };
  const std::vector<InterfaceAddrs> interfaces = groupInterfaces(raws);
  ASSERT_EQ(interfaces.size(), 3u);
  EXPECT_EQ(interfaces[0].name, "lo0");
  EXPECT_EQ(interfaces[0].addrs, (std::vector<std::string>{"127.0.0.1/8", "::1/128"}));
  EXPECT_EQ(interfaces[1].name, "en0");
  EXPECT_EQ(interfaces[1].addrs, (std::vector<std::string>{"fe80::1%en0/64", "192.168.1.20/24"}));
  EXPECT_EQ(interfaces[2].name, "bridge0");
  EXPECT_TRUE(interfaces[2].addrs.empty());
}

}  // namespace
}  // namespace dorvik::sysinfo::darwin
