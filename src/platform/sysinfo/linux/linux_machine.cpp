// The machine's own description: its model, its CPU and the system's name.
#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

namespace {

constexpr std::size_t kSmallFile = 4096;

std::string readOr(const std::string& path, std::size_t limit, std::string fallback = {}) {
  Result<std::string> text = readFile(path, limit);
  return text.ok() ? std::move(text.value) : std::move(fallback);
}

}  // namespace

Result<MachineDescription> LinuxSystemInfo::machineDescription() {
  MachineDescription d;
  d.model = dmiModel(dmiField(readOr(path("sys/class/dmi/id/sys_vendor"), kSmallFile)),
                     dmiField(readOr(path("sys/class/dmi/id/product_name"), kSmallFile)));
  // Boards without DMI (a Raspberry Pi, most Arm boards) name themselves in the device tree.
  if (d.model.empty()) d.model = deviceTreeModel(readOr(path("proc/device-tree/model"), kSmallFile));

  CpuInfoModel cpu = parseCpuInfoModel(readOr(path("proc/cpuinfo"), 4 * kMiB));
  d.cpuModel = std::move(cpu.cpu);
  if (d.model.empty()) d.model = std::move(cpu.board);

  Result<std::string> release = readFile(path("etc/os-release"), 64 * kKiB);
  if (!release.ok()) release = readFile(path("usr/lib/os-release"), 64 * kKiB);
  if (release.ok()) d.osName = parseOsRelease(release.value).prettyName;
  return success(std::move(d));
}

}  // namespace dorvik::sysinfo
