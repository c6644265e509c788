// Physical memory and swap from proc/meminfo.
#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux_parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

Result<VirtualMemory> LinuxSystemInfo::virtualMemory() {
  Result<std::string> text = readFile(path("proc/meminfo"));
  if (!text.ok()) return failure<VirtualMemory>(*text.err);
  return virtualMemoryFrom(parseMeminfo(text.value));
}

Result<SwapMemory> LinuxSystemInfo::swapMemory() {
  Result<std::string> text = readFile(path("proc/meminfo"));
  if (!text.ok()) return failure<SwapMemory>(*text.err);
  return swapMemoryFrom(parseMeminfo(text.value));
}

}  // namespace dorvik::sysinfo
