// Real-device mounts, file-system usage from block counts, and driver counters by disk name.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sysinfo/darwin_portable/disk.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

// Mounts as a Mac with an external disk, an SMB share and the automounter lists them.
const std::vector<MountEntry> kMounts = {
    {"/dev/disk3s1s1", "/", "apfs", true},
    {"devfs", "/dev", "devfs", true},
    {"/dev/disk3s6", "/System/Volumes/VM", "apfs", true},
    {"/dev/disk3s5", "/System/Volumes/Data", "apfs", true},
    {"map auto_home", "/System/Volumes/Data/home", "autofs", false},
    {"/dev/disk9", "/Volumes/Automounted", "autofs", true},
    {"//me@nas._smb._tcp.local/share", "/Volumes/share", "smbfs", false},
    {"/dev/disk5s1", "/Volumes/Remote", "nfs", false},
    {"/dev/disk4s1", "/Volumes/Backup", "apfs", true},
};

// Each of the three conditions has a mount that only it removes: /dev/disk5s1 is under /dev/ but
// not local, /dev/disk9 is local but of type autofs, and devfs is local but its device name is no
// path under /dev/.
TEST(DarwinPartitions, RealDevicesAreLocalUnderDevAndNotAutomounted) {
  const std::vector<Partition> parts = selectPartitions(kMounts, false);
  std::vector<std::string> mounts;
  for (const Partition& p : parts) mounts.push_back(p.mountpoint);
  EXPECT_EQ(mounts, (std::vector<std::string>{"/", "/System/Volumes/VM", "/System/Volumes/Data", "/Volumes/Backup"}));
  // The comparison above lets the test run on after a mismatch, so this stops it before parts[0]
  // is read from an empty list.
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts[0].device, "/dev/disk3s1s1");
  EXPECT_EQ(parts[0].fstype, "apfs");
}

// With the flag set no condition applies, so network shares and automounter entries stay in, at
// the same positions as in the input.
TEST(DarwinPartitions, AllKeepsEveryMountInOrder) {
  const std::vector<Partition> parts = selectPartitions(kMounts, true);
  ASSERT_EQ(parts.size(), kMounts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].mountpoint, kMounts[i].mountpoint);
}

TEST(DarwinUsage, UsedPercentCountsOnlyWhatOrdinaryUsersCanStillUse) {
  // 4 KiB blocks: 1,000,000 in all, 300,000 free of which 250,000 are available to users.
  auto u = usageFromBlocks("/Volumes/Backup", BlockCounts{4096, 1000000, 300000, 250000});
  EXPECT_EQ(u.path, "/Volumes/Backup");
  EXPECT_EQ(u.total, 4096000000u);
  EXPECT_EQ(u.used, 700000u * 4096);
  // The free figure is what ordinary users can get, 250,000 blocks, and not the 300,000 free ones.
  // Used and free therefore add up to less than the total, by the 50,000 reserved blocks.
  EXPECT_EQ(u.free, 250000u * 4096);
  EXPECT_DOUBLE_EQ(u.usedPercent, 700000.0 / 950000.0 * 100.0);  // not 70, which used / total gives
}

TEST(DarwinUsage, InconsistentOrEmptyCountsStayFinite) {
  // With no blocks at all, used plus available is zero, and the percentage must be 0 instead of
  // NaN.
  auto emptyFs = usageFromBlocks("/a", BlockCounts{4096, 0, 0, 0});
  EXPECT_EQ(emptyFs.used, 0u);
  EXPECT_DOUBLE_EQ(emptyFs.usedPercent, 0.0);

  // Subtracting 200 free blocks from 100 in unsigned arithmetic would wrap to a huge used figure,
  // so it is held at zero.
  auto moreFreeThanAll = usageFromBlocks("/b", BlockCounts{4096, 100, 200, 200});
  EXPECT_EQ(moreFreeThanAll.used, 0u);
  EXPECT_DOUBLE_EQ(moreFreeThanAll.usedPercent, 0.0);

  // Block size times block count does not fit in 64 bits, so the byte figures stop at UINT64_MAX.
  // Used and available are then equal, which makes 50 percent; adding them as 64-bit integers
  // would wrap and give about 100.
  auto overflowing = usageFromBlocks("/c", BlockCounts{UINT64_MAX, UINT64_MAX, 0, UINT64_MAX});
  EXPECT_EQ(overflowing.total, UINT64_MAX);
  EXPECT_EQ(overflowing.used, UINT64_MAX);
  EXPECT_DOUBLE_EQ(overflowing.usedPercent, 50.0);
}

TEST(DarwinDiskCounters, KeyedByDiskNameFirstDriverWins) {
  const std::vector<DriverStatistics> drivers = {
      {"disk0", 900000000000ull, 700000000000ull, 12000000, 9000000, 5000000000ull, 7000000000ull},
      {"", 5, 5, 1, 1},  // a driver whose media has no name yet
      {"disk4", 1024, 2048, 3, 4},
      {"disk0", 1, 1, 1, 1},
  };
  const auto counters = diskCountersByName(drivers);
  // Two names remain from four records: the nameless one is dropped, and the second disk0 is
  // neither added to the first nor allowed to replace it.
  ASSERT_EQ(counters.size(), 2u);
  const DiskIOCounters& disk0 = counters.at("disk0");
  EXPECT_EQ(disk0.name, "disk0");
  EXPECT_EQ(disk0.readBytes, 900000000000ull);
  EXPECT_EQ(disk0.writeBytes, 700000000000ull);
  EXPECT_EQ(disk0.readCount, 12000000u);
  EXPECT_EQ(disk0.writeCount, 9000000u);
  EXPECT_EQ(disk0.readTimeNs, 5000000000ull);
  EXPECT_EQ(disk0.writeTimeNs, 7000000000ull);
  // The driver records carry separate read and write times but no busy time, so the result has to
  // say that it is unknown.
  EXPECT_FALSE(disk0.busyTimeKnown);
  EXPECT_EQ(counters.at("disk4").writeBytes, 2048u);
}

}  // namespace
}  // namespace dorvik::sysinfo::darwin
