// Physical memory and swap from proc/meminfo; the pressure stall from proc/pressure/memory.
#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

Result<VirtualMemory> LinuxSystemInfo::virtualMemory() {
  Result<std::string> text = readFile(path("proc/meminfo"));
  if (!text.ok()) return failure<VirtualMemory>(text);
  return virtualMemoryFrom(parseMeminfo(text.value));
}

Result<SwapMemory> LinuxSystemInfo::swapMemory() {
  Result<std::string> text = readFile(path("proc/meminfo"));
  if (!text.ok()) return failure<SwapMemory>(text);
  return swapMemoryFrom(parseMeminfo(text.value));
}

Result<MemoryStall> LinuxSystemInfo::memoryStall() {
  // Kernels before 4.20, or booted with psi=0, and some containers have no such file, or one
  // that refuses reads.
  Result<std::string> text = readFile(path("proc/pressure/memory"), 4096);
  if (!text.ok()) return failure<MemoryStall>(text);
  std::optional<MemoryStall> stall = parseMemoryPressure(text.value);
  if (!stall) return failure<MemoryStall>(Error("proc/pressure/memory: no some and full shares"));
  return success(*stall);
}

}  // namespace dorvik::sysinfo
