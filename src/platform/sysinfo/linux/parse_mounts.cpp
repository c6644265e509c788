#include <array>

#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;

namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// Kernel pseudo file systems: no disk beneath.
constexpr std::array<std::string_view, 31> kPseudoTypes = {
    "proc",      "sysfs",     "tmpfs",      "devtmpfs",    "devpts",  "cgroup", "cgroup2",  "overlay",
    "squashfs",  "autofs",    "securityfs", "debugfs",     "tracefs", "pstore", "bpf",      "mqueue",
    "hugetlbfs", "fusectl",   "configfs",   "binfmt_misc", "nsfs",    "ramfs",  "efivarfs", "rpc_pipefs",
    "nfsd",      "selinuxfs", "rootfs",     "aufs",        "devfs",   "usbfs",  "fuse",
};

// Network and cluster file systems: statvfs waits on the server, minutes for a dead one.
constexpr std::array<std::string_view, 21> kNetworkTypes = {
    "nfs",  "nfs4",   "cifs",     "smb3",  "smbfs", "smb2", "9p",    "afs",   "ceph",     "glusterfs", "lustre",
    "gpfs", "beegfs", "orangefs", "pvfs2", "davfs", "coda", "ncpfs", "sshfs", "virtiofs", "vboxsf",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  for (std::string_view item : list) {
    if (item == value) return true;
  }
  return false;
}

}  // namespace

std::string decodeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
        isOctal(field[i + 3])) {
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value <= 0377) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<MountEntry> parseMounts(std::string_view text) {
  std::vector<MountEntry> entries;
  for (std::string_view line : splitLines(text)) {
    std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() < 3) continue;
    entries.push_back(
        MountEntry{decodeMountField(fields[0]), decodeMountField(fields[1]), decodeMountField(fields[2])});
  }
  return entries;
}

bool isPhysicalMount(const MountEntry& entry) {
  const std::string& type = entry.fstype;
  if (contains(kPseudoTypes, type) || contains(kNetworkTypes, type)) return false;
  // Userspace file systems (sshfs, rclone, portals, ...): remote or virtual, and a stuck
  // daemon blocks statvfs like a dead server. fuseblk sits on a local block device.
  if (type.starts_with("fuse.")) return false;
  if (type == "zfs") return !entry.device.empty();
  return entry.device.starts_with("/");
}

}  // namespace dorvik::sysinfo::procfs
