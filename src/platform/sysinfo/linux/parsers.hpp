#pragma once
// Pure readers of the text files under /proc and /sys. Each takes the file's text as it is
// and survives any bytes: malformed lines are skipped, numbers that do not fit are refused.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/sysinfo/sysinfo.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {

// ---- numbers: the shared readers (platform/text.hpp) ----
using text::parseDecimal;
using text::parseI64;
using text::parseU64;

// ---- host ----
struct OsRelease {
  std::string id;          // ID, "" when absent
  std::string versionId;   // VERSION_ID, "" when absent
  std::string prettyName;  // PRETTY_NAME, "" when absent
};
// etc/os-release: KEY=VALUE lines, values optionally quoted.
OsRelease parseOsRelease(std::string_view text);
// proc/uptime: seconds since boot, the fraction dropped.
Result<std::uint64_t> parseUptime(std::string_view text);
// proc/sys/kernel/hostname: the first line without surrounding blanks.
std::string parseHostname(std::string_view text);
// Whether a directory entry of proc is a process: a name of digits only.
bool isProcessDirName(std::string_view name);

// ---- machine ----
// A sys/class/dmi/id file: its first line, trimmed, with runs of blanks made one; empty when
// it is a placeholder that firmware leaves in a field nobody filled ("To Be Filled By O.E.M.",
// "System Product Name", "Default string", ...).
std::string dmiField(std::string_view text);
// The model from two dmiField texts: "vendor product"; the product alone when it already begins
// with the vendor's name; whichever is not empty when the other is.
std::string dmiModel(std::string_view vendor, std::string_view product);
// proc/device-tree/model: text ending in a NUL, as device-tree strings do.
std::string deviceTreeModel(std::string_view text);
struct CpuInfoModel {
  std::string cpu;    // "model name"; on Arm kernels without one, "Hardware" (the SoC) or "Processor"
  std::string board;  // "Model", which Raspberry Pi kernels give
};
// The first value of each of those keys in proc/cpuinfo.
CpuInfoModel parseCpuInfoModel(std::string_view text);

// ---- processes ----
// The figures of one proc/[pid]/stat line that the busiest-process list needs.
struct ProcStat {
  std::string_view name;       // between the first "(" and the last ")": any bytes, ")" included
  std::uint64_t cpuTicks = 0;  // utime + stime, in clock ticks
  std::uint64_t startTicks = 0;  // start time after boot, in clock ticks
  std::uint64_t virtualBytes = 0;  // size of the address space
  std::uint64_t rssPages = 0;  // resident set, in pages
  std::int64_t threads = 0;    // the threads of the process
  bool kernelThread = false;   // the kernel's own thread (PF_KTHREAD in the flags)
};
// Nothing when the line lacks the name's parentheses or the fields up to rss.
std::optional<ProcStat> parseProcPidStat(std::string_view text);
// The first figure of proc/[pid]/schedstat: the time the task has run, in nanoseconds.
std::optional<std::uint64_t> parseSchedstatRuntime(std::string_view text);
// All three figures of proc/[pid]/schedstat: run time, time waited to run (nanoseconds) and
// times run. They change whenever the task runs.
std::optional<std::array<std::uint64_t, 3>> parseSchedstat(std::string_view text);
// proc/uptime with its fraction, in nanoseconds.
std::optional<std::uint64_t> parseUptimeNanos(std::string_view text);
// The soft limit of "Max open files" in proc/[pid]/limits; 0 when it is "unlimited". Nothing
// when the line is missing or malformed.
std::optional<std::uint64_t> parseMaxOpenFiles(std::string_view text);

// ---- CPU ----
struct CpuInfoCounts {
  int logical = 0;        // "processor" entries
  int physicalCores = 0;  // distinct (physical id, core id) pairs; 0 when the file has none
};
CpuInfoCounts parseCpuInfo(std::string_view text);
// A CPU list such as "0-3,5,7-8" (sys/devices/system/cpu/online): how many CPUs it names;
// 0 when malformed.
int countCpuList(std::string_view text);

// One "cpu" or "cpuN" line of proc/stat, in clock ticks.
struct CpuTimes {
  std::string name;
  std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
};
// The "cpu" and "cpuN" lines in the file's order.
std::vector<CpuTimes> parseProcStat(std::string_view text);
// All time that counts (guest time is already inside user and nice).
std::uint64_t totalTicks(const CpuTimes& t);
// Time spent doing nothing: idle and waiting for I/O.
std::uint64_t idleTicks(const CpuTimes& t);
// Busy share between two readings, 0 to 100: (total − idle − iowait) over the total delta.
// 0 when no time passed or the counters went backwards; never negative or NaN.
double busyPercent(const CpuTimes& before, const CpuTimes& after);
// Per logical CPU ("cpuN" lines), in the later reading's order, matched by name; a CPU
// missing from the earlier reading reads 0.
std::vector<double> perCpuBusy(const std::vector<CpuTimes>& before, const std::vector<CpuTimes>& after);
// The overall figure from the "cpu" lines; nothing when either reading lacks one.
std::optional<double> overallBusy(const std::vector<CpuTimes>& before, const std::vector<CpuTimes>& after);
// The "cpuN" lines in seconds, at `ticksPerSecond` (the kernel's USER_HZ), by CPU number; the
// "cpu" line of the sums is left out. Empty when the rate is not positive.
std::vector<CPUModeTimes> cpuModeTimes(const std::vector<CpuTimes>& ticks, long ticksPerSecond);
// The "btime" line of proc/stat: when the machine booted, seconds since 1970.
std::optional<std::uint64_t> parseBootTime(std::string_view text);

// proc/loadavg.
Result<LoadAvg> parseLoadAvg(std::string_view text);

// ---- memory ----
using Meminfo = std::map<std::string, std::uint64_t, std::less<>>;
// proc/meminfo: each key with its value in bytes ("kB" values multiplied by 1024).
Meminfo parseMeminfo(std::string_view text);
// used = MemTotal − MemAvailable; without MemAvailable, MemTotal − (MemFree + Buffers + Cached).
Result<VirtualMemory> virtualMemoryFrom(const Meminfo& info);
// SwapTotal and SwapFree.
Result<SwapMemory> swapMemoryFrom(const Meminfo& info);
// proc/pressure/memory: the avg10 figures of its "some" and "full" lines. Nothing when either
// is missing or out of 0 to 100.
std::optional<MemoryStall> parseMemoryPressure(std::string_view text);

// ---- mounts ----
struct MountEntry {
  std::string device;
  std::string mountpoint;
  std::string fstype;
};
// Undoes the octal escapes of the mount table: \040 blank, \011 tab, \012 newline, \134 "\".
std::string decodeMountField(std::string_view field);
// proc/self/mounts (or proc/mounts), in the system's order.
std::vector<MountEntry> parseMounts(std::string_view text);
// The rule for "real devices only": the device is a path (begins with "/"), and the type is
// neither a kernel pseudo file system (proc, sysfs, tmpfs, cgroup, overlay, squashfs, ...)
// nor a network or userspace one (nfs, cifs, 9p, ceph, fuse.* ...), whose statvfs can
// block for minutes on a dead server. fuseblk (a FUSE driver over a local block device) is
// kept; so is zfs, whose datasets are named pool/dataset rather than a path.
bool isPhysicalMount(const MountEntry& entry);

// ---- disks ----
struct DiskStatLine {
  std::string name;
  std::uint64_t reads = 0, sectorsRead = 0, writes = 0, sectorsWritten = 0;
  // Milliseconds spent reading, writing and with any request in flight; the short format
  // has none of them.
  std::uint64_t readMs = 0, writeMs = 0, busyMs = 0;
  bool timed = false;
};
// proc/diskstats, both the full and the short (old partition) line formats.
std::vector<DiskStatLine> parseDiskstats(std::string_view text);
// The name a device has under sys/block ("cciss/c0d0" is "cciss!c0d0" there).
std::string sysBlockName(std::string_view diskstatsName);
// Memory-backed block devices that are no disks: loop*, ram*, zram*.
bool isVirtualBlockName(std::string_view name);
// Whether a device's folder under sys/devices (its path from "devices/" on, as the link
// sys/block/<name> points to it) lies on an external bus: USB, whose host controllers' root
// hubs are the folders usb1, usb2, ...
bool onExternalBus(std::string_view devicePath);
// The counters of the devices named in `wholeDisks` (sys/block names), keyed by the
// diskstats name; sectors are 512 bytes whatever the device's own sector size.
std::map<std::string, DiskIOCounters> wholeDiskCounters(const std::vector<DiskStatLine>& lines,
                                                        const std::set<std::string>& wholeDisks);

// ---- network ----
// proc/net/dev, in the file's order.
std::vector<NetIOCounters> parseNetDev(std::string_view text);
// One record named "all" with every counter summed.
NetIOCounters sumNetCounters(const std::vector<NetIOCounters>& counters);
// The prefix length of a netmask: its leading one bits.
int prefixLength(const unsigned char* mask, std::size_t length);
// The interface of the default route in proc/net/route (IPv4): the up route to 0.0.0.0/0 with
// the lowest metric, the first of equals; empty when there is none.
std::string defaultRouteInterface(std::string_view text);
// The same from proc/net/ipv6_route (::/0), leaving out rejecting routes and loopback.
std::string defaultRouteInterface6(std::string_view text);

// ---- sensors ----
// A sysfs temperature in millidegrees ("45000") as degrees Celsius.
std::optional<double> parseMilliCelsius(std::string_view text);
// "<hwmon name>_<label>", or "<hwmon name>_temp<N>" without a label.
std::string hwmonSensorKey(std::string_view hwmonName, std::string_view label, int index);

}  // namespace dorvik::sysinfo::procfs
