// Host information: name, distribution, uptime and the number of processes.
#include <dirent.h>
#include <fcntl.h>

#include <cerrno>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux_parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

namespace {

// The process directories of `procDir`. The entry type comes with the directory listing, so
// only an entry of unknown type or a link costs a stat: a stat per process on every cycle
// would cost more than the rest of the host query.
Result<std::uint64_t> countProcessDirs(const std::string& procDir) {
  int fd = ::open(procDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure<std::uint64_t>(Error("open " + procDir + ": " + errnoText(errno)));
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return failure<std::uint64_t>(Error("open " + procDir + ": " + errnoText(err)));
  }
  std::uint64_t count = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (!isProcessDirName(entry->d_name)) continue;
    const bool isDir = entry->d_type == DT_DIR ||
                       ((entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) &&
                        isDirectory(procDir + "/" + entry->d_name));
    if (isDir) ++count;
  }
  ::closedir(dir);
  return success(count);
}

}  // namespace

Result<HostInfo> LinuxSystemInfo::hostInfo() {
  HostInfo info;
  std::string problems;
  auto note = [&problems](const std::string& text) {
    if (!problems.empty()) problems += "; ";
    problems += text;
  };

  Result<std::string> hostname = readFile(path("proc/sys/kernel/hostname"), 4096);
  if (hostname.ok()) info.hostname = parseHostname(hostname.value);
  if (info.hostname.empty()) {
    Result<std::string> etc = readFile(path("etc/hostname"), 4096);
    if (etc.ok()) info.hostname = parseHostname(etc.value);
  }
  if (info.hostname.empty()) note(hostname.ok() ? "hostname: empty" : hostname.err->text());

  // The distribution's own name and version; a system without os-release is plain "linux".
  Result<std::string> release = readFile(path("etc/os-release"), 64 * 1024);
  if (!release.ok()) release = readFile(path("usr/lib/os-release"), 64 * 1024);
  OsRelease os = release.ok() ? parseOsRelease(release.value) : OsRelease{};
  info.platform = os.id.empty() ? "linux" : os.id;
  info.platformVersion = os.versionId;

  Result<std::string> uptimeText = readFile(path("proc/uptime"), 4096);
  if (uptimeText.ok()) {
    Result<std::uint64_t> uptime = parseUptime(uptimeText.value);
    if (uptime.ok()) info.uptime = uptime.value; else note(uptime.err->text());
  } else {
    note(uptimeText.err->text());
  }

  Result<std::uint64_t> procs = countProcessDirs(path("proc"));
  if (procs.ok()) info.procs = procs.value; else note(procs.err->text());

  if (!problems.empty()) return failure(Error(problems), info);
  return success(info);
}

}  // namespace dorvik::sysinfo
