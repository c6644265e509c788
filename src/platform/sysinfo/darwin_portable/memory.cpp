/*
 * Computes physical memory and swap usage from figures the caller has fetched. Both paths reject
 * unusable input first, then share one percentage helper.
 */
#include "platform/sysinfo/darwin_portable/memory.hpp"

#include <cstring>

#include "platform/sysinfo/saturating.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

std::uint64_t readU64(const unsigned char* data, std::size_t offset) {
  std::uint64_t value = 0;
  // Copied bytewise because the buffer need not be aligned for 64-bit reads; the value keeps the
  // machine's own byte order.
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

double percentOf(std::uint64_t part, std::uint64_t whole) {
  // A total of 0, as with no swap configured, reads as 0 percent and not as NaN.
  if (whole == 0) return 0;
  return static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

}  // namespace

Result<VirtualMemory> virtualMemoryFromPages(std::uint64_t totalBytes, std::uint64_t pageSize, std::uint64_t freePages,
                                             std::uint64_t inactivePages) {
  if (totalBytes == 0) return failure<VirtualMemory>(Error("installed memory size unavailable"));
  if (pageSize == 0) return failure<VirtualMemory>(Error("memory page size unavailable"));
  const std::uint64_t reclaimable = saturatingMul(saturatingAdd(freePages, inactivePages), pageSize);
  VirtualMemory vm;
  vm.total = totalBytes;
  // With 16384 bytes in all, pages of 4096, one free and one inactive, 8192 are used, 50 percent.
  // Page counts that exceed the total give 0 instead of wrapping.
  vm.used = reclaimable < totalBytes ? totalBytes - reclaimable : 0;
  vm.usedPercent = percentOf(vm.used, vm.total);
  return success(vm);
}

Result<SwapMemory> swapFromUsage(const unsigned char* data, std::size_t size) {
  if (data == nullptr || size < kSwapFiguresEnd) return failure<SwapMemory>(Error("swap usage record too short"));
  SwapMemory swap;
  swap.total = readU64(data, kSwapTotalOffset);
  swap.free = readU64(data, kSwapAvailOffset);
  swap.used = readU64(data, kSwapUsedOffset);
  swap.usedPercent = percentOf(swap.used, swap.total);
  return success(swap);
}

}  // namespace dorvik::sysinfo::darwin
