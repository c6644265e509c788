// Whether a mounted file system's disk is external: removable, or on an external bus.
#include <limits.h>
#include <stdlib.h>

#include <set>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

namespace {

// Volumes stack on volumes (LVM on a crypt device on a partition); deeper than this is a loop.
constexpr int kMaxStacking = 8;

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

std::string firstLine(const std::string& path) {
  Result<std::string> text = readFile(path, 4096);
  if (!text.ok()) return {};
  std::vector<std::string_view> lines = text::splitLines(text.value);
  return lines.empty() ? std::string() : std::string(text::trim(lines.front()));
}

}  // namespace

Result<bool> LinuxSystemInfo::externalDisk(const std::string& device) {
  if (!device.starts_with("/dev/")) return failure<bool>(Error(device + ": not a device"));
  const std::string block = path("sys/block");
  Result<std::vector<std::string>> disks = listDirectory(block);
  if (!disks.ok()) return failure<bool>(disks);

  // The device's name under sys/block: a link such as /dev/mapper/vg-root leads to it (dm-0);
  // a device-mapper volume also names itself in dm/name.
  std::string name = device.substr(5);
  if (std::optional<std::string> node = realPath(path(device.substr(1)))) {
    if (node->starts_with(path("dev/"))) name = node->substr(path("dev/").size());
  }
  if (name.starts_with("mapper/")) {
    const std::string mapped = name.substr(7);
    for (const std::string& d : disks.value) {
      if (d.starts_with("dm-") && firstLine(joinPath(block, d, "dm/name")) == mapped) name = d;
    }
  }
  name = sysBlockName(name);

  // The whole disks beneath: a partition's parent, a stacked volume's slaves, each in turn.
  std::vector<std::string> pending{name};
  std::set<std::string> whole;
  for (int depth = 0; depth < kMaxStacking && !pending.empty(); ++depth) {
    std::vector<std::string> next;
    for (const std::string& n : pending) {
      if (isDirectory(joinPath(block, n))) {
        Result<std::vector<std::string>> slaves = listDirectory(joinPath(block, n, "slaves"));
        if (slaves.ok() && !slaves.value.empty()) {
          next.insert(next.end(), slaves.value.begin(), slaves.value.end());
        } else {
          whole.insert(n);
        }
        continue;
      }
      for (const std::string& d : disks.value) {
        if (isDirectory(joinPath(block, d, n))) next.push_back(d);
      }
    }
    pending = std::move(next);
  }
  if (whole.empty()) return failure<bool>(Error(device + ": no disk found under sys/block"));

  const std::optional<std::string> devices = realPath(path("sys/devices"));
  for (const std::string& d : whole) {
    if (firstLine(joinPath(block, d, "removable")) == "1") return success(true);
    std::optional<std::string> dir = realPath(joinPath(block, d));
    if (!dir || !devices || !dir->starts_with(*devices + "/")) continue;
    if (onExternalBus(dir->substr(devices->size()))) return success(true);
    // A device on the way there that the kernel marks removable: PCI devices behind an
    // external port (Thunderbolt), USB devices in a port that is not built in.
    for (std::string at = *dir; at.size() > devices->size(); at.resize(at.rfind('/'))) {
      if (firstLine(at + "/removable") == "removable") return success(true);
    }
  }
  return success(false);
}

}  // namespace dorvik::sysinfo
