// Host information: name, distribution, uptime and the number of processes.
#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux/process_dirs.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

// Gathers the host's description from small files, tolerating the loss of each. Both public
// methods go through readHostInfo(), which differs only in whether it counts processes, a step
// that lists them. Failed steps add to one text of problems, and the result then is a failure that
// still carries the fields that were read.
Result<HostInfo> LinuxSystemInfo::hostInfo() { return readHostInfo(true); }

Result<HostInfo> LinuxSystemInfo::hostInfoWithoutProcessCount() { return readHostInfo(false); }

Result<HostInfo> LinuxSystemInfo::readHostInfo(bool countProcesses) {
  HostInfo info;
  std::string problems;
  // Joins the problems into one line, with "; " only between two of them.
  auto note = [&problems](const std::string& text) {
    if (!problems.empty()) problems += "; ";
    problems += text;
  };

  Result<std::string> hostname = readFile(path("proc/sys/kernel/hostname"), 4096);
  if (hostname.ok()) info.hostname = parseHostname(hostname.value);
  // Reached when the kernel's file cannot be read and also when it parses to an empty name.
  if (info.hostname.empty()) {
    Result<std::string> etc = readFile(path("etc/hostname"), 4096);
    if (etc.ok()) info.hostname = parseHostname(etc.value);
  }
  // The error told is that of the first read; a failure of etc/hostname itself is not reported.
  if (info.hostname.empty()) note(hostname.ok() ? "hostname: empty" : hostname.errorText());

  // The distribution's own name and version; a system without os-release is plain "linux".
  Result<std::string> release = readFile(path("etc/os-release"), 64 * kKiB);
  // A missing distribution file is no problem to note, since the platform name has a default.
  if (!release.ok()) release = readFile(path("usr/lib/os-release"), 64 * kKiB);
  OsRelease os = release.ok() ? parseOsRelease(release.value) : OsRelease{};
  info.platform = os.id.empty() ? "linux" : os.id;
  info.platformVersion = os.versionId;

  Result<std::string> uptimeText = readFile(path("proc/uptime"), 4096);
  if (uptimeText.ok()) {
    Result<std::uint64_t> uptime = parseUptime(uptimeText.value);
    if (uptime.ok()) info.uptime = uptime.value;
    else note(uptime.errorText());
  } else {
    note(uptimeText.errorText());
  }

  if (countProcesses) {
    Result<std::vector<std::int64_t>> procs = processDirs(false);
    if (procs.ok()) info.procs = procs.value.size();
    else note(procs.errorText());
  }

  // Callers can use the partial info even when the result is not ok.
  if (!problems.empty()) return failure(Error(problems), info);
  return success(info);
}

}  // namespace dorvik::sysinfo
