// Physical memory from page counts, and swap from the kernel's swap-usage record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sysinfo/darwin_portable/memory.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

// The ull suffix makes every product with this constant 64-bit; 16 GiB would not fit in 32 bits.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// Free and inactive pages are added, multiplied by the page size and taken off the total. Here
// 262,000 pages of 16,384 bytes are 4,292,608,000 bytes, which leaves about 75 percent of the 16
// GiB in use.
TEST(DarwinMemory, UsedIsEverythingButFreeAndInactivePages) {
  // A 16 GiB machine with 16 KiB pages: 12,000 free and 250,000 inactive pages.
  auto vm = virtualMemoryFromPages(16 * kGiB, 16384, 12000, 250000);
  ASSERT_TRUE(vm.ok());
  EXPECT_EQ(vm.value.total, 16 * kGiB);
  EXPECT_EQ(vm.value.used, 16 * kGiB - 262000ull * 16384);
  EXPECT_DOUBLE_EQ(vm.value.usedPercent, static_cast<double>(16 * kGiB - 262000ull * 16384) / (16.0 * kGiB) * 100.0);
}

// The page counts can come to more than the installed memory, and an unsigned subtraction would
// then wrap, so the used figure stops at zero.
TEST(DarwinMemory, MoreReclaimableThanInstalledGivesZeroUsed) {
  auto vm = virtualMemoryFromPages(8 * kGiB, 16384, 600000, 0);  // 9.2 GB of free pages
  ASSERT_TRUE(vm.ok());
  EXPECT_EQ(vm.value.used, 0u);
  EXPECT_DOUBLE_EQ(vm.value.usedPercent, 0.0);

  // Both the sum of the pages and its product with the page size overflow here. Plain 64-bit
  // arithmetic would wrap round to 2 reclaimable bytes and report nearly all 8 GiB as used.
  auto huge = virtualMemoryFromPages(8 * kGiB, UINT64_MAX, UINT64_MAX, UINT64_MAX);
  ASSERT_TRUE(huge.ok());
  EXPECT_EQ(huge.value.used, 0u);
}

// A total of zero leaves nothing to take a percentage of, and a page size of zero would make every
// page count worthless, so both are errors.
TEST(DarwinMemory, UnknownSizesFail) {
  EXPECT_FALSE(virtualMemoryFromPages(0, 16384, 1, 1).ok());
  EXPECT_FALSE(virtualMemoryFromPages(8 * kGiB, 0, 1, 1).ok());
}

// The swap-usage record: total, available, used (64-bit each), page size (32-bit), encrypted flag.
std::vector<unsigned char> swapRecord(std::uint64_t total, std::uint64_t avail, std::uint64_t used) {
  // The 32 bytes are three 8-byte counts followed by two 4-byte fields. The values are copied in
  // the machine's own byte order, as a record filled in by the kernel would hold them.
  std::vector<unsigned char> record(32, 0);
  std::memcpy(record.data() + 0, &total, 8);
  std::memcpy(record.data() + 8, &avail, 8);
  std::memcpy(record.data() + 16, &used, 8);
  const std::uint32_t pageSize = 16384;
  const std::uint32_t encrypted = 1;
  std::memcpy(record.data() + 24, &pageSize, 4);
  std::memcpy(record.data() + 28, &encrypted, 4);
  return record;
}

// Available comes before used in the record. Reading them the other way round would give 25
// percent here instead of 1536 of 2048 MiB, which is 75.
TEST(DarwinSwap, RecordGivesTotalUsedAndAvailable) {
  const auto record = swapRecord(2 * kGiB, 512 * 1024 * 1024ull, 1536 * 1024 * 1024ull);
  auto swap = swapFromUsage(record.data(), record.size());
  ASSERT_TRUE(swap.ok());
  EXPECT_EQ(swap.value.total, 2 * kGiB);
  EXPECT_EQ(swap.value.used, 1536 * 1024 * 1024ull);
  EXPECT_EQ(swap.value.free, 512 * 1024 * 1024ull);
  EXPECT_DOUBLE_EQ(swap.value.usedPercent, 75.0);
}

// A machine without swap is a normal state, so the zero total gives 0 percent and must not be
// taken for a failed reading.
TEST(DarwinSwap, NoSwapConfiguredIsAllZeroWithoutError) {
  const auto record = swapRecord(0, 0, 0);
  auto swap = swapFromUsage(record.data(), record.size());
  ASSERT_TRUE(swap.ok());
  EXPECT_EQ(swap.value.total, 0u);
  EXPECT_EQ(swap.value.used, 0u);
  EXPECT_DOUBLE_EQ(swap.value.usedPercent, 0.0);
}

// The limit is exactly 24 bytes, three counts of 8; the page size and the flag behind them may be
// absent.
TEST(DarwinSwap, ShortRecordFails) {
  const auto record = swapRecord(kGiB, kGiB, 0);
  EXPECT_TRUE(swapFromUsage(record.data(), 24).ok());  // the three counts are all that is read
  EXPECT_FALSE(swapFromUsage(record.data(), 23).ok());
  EXPECT_FALSE(swapFromUsage(record.data(), 0).ok());
  EXPECT_FALSE(swapFromUsage(nullptr, 32).ok());
}

}  // namespace
}  // namespace dorvik::sysinfo::darwin
