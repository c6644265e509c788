// Fixed-size kernel text fields and the uptime from the boot time.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/sysinfo/darwin_portable/host.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

TEST(DarwinHost, BoundedTextStopsAtNulOrCapacity) {
  const char withNul[8] = {'a', 'p', 'f', 's', '\0', 'x', 'y', 'z'};
  EXPECT_EQ(boundedText(withNul, sizeof withNul), "apfs");
  const char full[4] = {'d', 'i', 's', 'k'};  // no terminator inside the field
  EXPECT_EQ(boundedText(full, sizeof full), "disk");
  EXPECT_EQ(boundedText(withNul, 2), "ap");
  EXPECT_EQ(boundedText(withNul, 0), "");
  EXPECT_EQ(boundedText(nullptr, 8), "");
}

TEST(DarwinHost, SecondsSinceBoot) {
  EXPECT_EQ(secondsSinceBoot(1700000000, 1700086400), 86400u);
  EXPECT_EQ(secondsSinceBoot(1700000000, 1700000000), 0u);
  EXPECT_EQ(secondsSinceBoot(1700000000, 1600000000), 0u);  // clock set back before the boot
  EXPECT_EQ(secondsSinceBoot(0, 1700000000), 0u);           // no boot time known
}

}  // namespace
}  // namespace dorvik::sysinfo::darwin
