#pragma once
// Memory figures of the macOS backend: physical memory from the kernel's page counts, and swap
// from the kernel's swap-usage record. Portable, so that it is tested on every platform.
#include <cstddef>
#include <cstdint>

#include "platform/error.hpp"
#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo::darwin {

// Memory in use is every page that is neither free nor inactive (inactive pages are reclaimed
// without writing anything out). Fails when the installed memory or the page size is unknown.
Result<VirtualMemory> virtualMemoryFromPages(std::uint64_t totalBytes, std::uint64_t pageSize, std::uint64_t freePages,
                                             std::uint64_t inactivePages);

// Layout of the "vm.swapusage" record: unsigned 64-bit byte counts of the swap size, the space
// still available and the space in use, followed by fields not read here.
inline constexpr std::size_t kSwapTotalOffset = 0;
inline constexpr std::size_t kSwapAvailOffset = 8;
inline constexpr std::size_t kSwapUsedOffset = 16;
inline constexpr std::size_t kSwapFiguresEnd = 24;

// The record as the kernel wrote it, `size` bytes of it; a short record fails.
Result<SwapMemory> swapFromUsage(const unsigned char* data, std::size_t size);

}  // namespace dorvik::sysinfo::darwin
