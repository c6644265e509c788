#pragma once
// The Linux system metrics facility: /proc and /sys read under a root directory ("/" for
// the live machine, a fixture tree in tests), plus statvfs and getifaddrs, which always ask
// the live kernel. Holds the root, the CPU counts (read once) and the process list's open
// stat files, each under a lock, so the collection tasks can share one.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sysinfo/sysinfo.hpp"
#include "platform/unique_fd.hpp"

namespace dorvik::sysinfo {

class LinuxSystemInfo final : public SystemInfo {
 public:
  LinuxSystemInfo();
  // `root` holds proc/..., sys/... and etc/os-release as the live machine has them under /.
  explicit LinuxSystemInfo(std::string root);
  ~LinuxSystemInfo() override;
  LinuxSystemInfo(const LinuxSystemInfo&) = delete;
  LinuxSystemInfo& operator=(const LinuxSystemInfo&) = delete;

  // The process count comes from a listing of proc, which the next process list reuses when it
  // comes within half a second (in the same collection cycle), instead of listing proc again.
  Result<HostInfo> hostInfo() override;
  // The same without the listing of proc.
  Result<HostInfo> hostInfoWithoutProcessCount() override;
  // From proc/cpuinfo (sys/devices/system/cpu/online when it names no processor), read on the
  // first call only: the kernel formats every CPU's flags for that file, and the counts do not
  // change while the program runs.
  Result<int> cpuCount(bool logical) override;
  Result<std::vector<double>> cpuPercent(std::chrono::milliseconds interval, bool perCpu) override;
  // proc/stat's "cpuN" lines, in the kernel's clock ticks (USER_HZ).
  Result<std::vector<CPUModeTimes>> cpuTimes() override;
  Result<LoadAvg> loadAvg() override;
  Result<VirtualMemory> virtualMemory() override;
  Result<SwapMemory> swapMemory() override;
  // From proc/self/mounts (proc/mounts when that is missing).
  Result<std::vector<Partition>> partitions(bool all) override;
  // statvfs of the live path, whatever the root.
  Result<DiskUsage> usage(const std::string& mountpoint) override;
  // proc/diskstats, whole disks only (see sys/block): loop, ram and zram devices and stacked
  // devices (device-mapper, md: those with slaves) are left out, since the disks beneath
  // them already count their I/O.
  Result<std::map<std::string, DiskIOCounters>> diskIOCounters() override;
  Result<std::vector<NetIOCounters>> netIOCounters(bool perNic) override;
  // getifaddrs of the live kernel, whatever the root.
  Result<std::vector<InterfaceAddrs>> interfaces() override;
  // sys/class/hwmon temperatures; sys/class/thermal zones when hwmon has none.
  Result<std::vector<TemperatureSensor>> temperatures() override;
  // proc/[pid]/stat of every process, proc/uptime for the time and proc/meminfo for the total.
  // The files stay open until the next call, which reads each again with one pread instead of
  // opening and closing it. A single-threaded process found idle is then read from its
  // schedstat, a third of the kernel's work, and from its stat again only once that has
  // changed. At most a quarter of the descriptor limit, and at most 1024 files, are kept so;
  // beyond that a process's file is opened and closed each time.
  Result<std::vector<ProcessUsage>> topProcesses(ProcessSample& previous, std::size_t limit) override;

  // The model from sys/class/dmi/id (sys_vendor, product_name), else proc/device-tree/model,
  // else the board proc/cpuinfo names; the CPU from proc/cpuinfo; the system's name from
  // PRETTY_NAME of etc/os-release (usr/lib/os-release). Never fails: what cannot be read is empty.
  Result<MachineDescription> machineDescription() override;
  // proc/pressure/memory; fails where the kernel has no pressure stall information.
  Result<MemoryStall> memoryStall() override;
  // proc/net/route and proc/net/ipv6_route; fails only when neither can be read.
  Result<DefaultRoutes> defaultRoutes() override;
  // proc/self/stat (CPU time, sizes, start after boot), the btime of proc/stat, the entries of
  // proc/self/fd and the open-files limit of proc/self/limits.
  Result<OwnProcess> ownProcess() override;
  // The device's disk from sys/block (a partition's parent, the disks beneath device-mapper,
  // LVM and md volumes): external when its removable flag is set, when its folder under
  // sys/devices lies on USB, or when a device on that path is marked removable (as PCI devices
  // behind an external port, Thunderbolt, are).
  Result<bool> externalDisk(const std::string& device) override;
  // The BAT* folders of sys/class/power_supply that have a capacity file. An attribute file
  // larger than 64 KiB is none and counts as unreadable.
  Result<std::vector<PowerSupplyFiles>> batteries() override;
  Result<std::vector<std::string>> batteryTemperatures() override;

  // Forgets the CPU counts read so far, so the next call reads the files again.
  void forgetCpuCounts();

  // The clock that dates the listing of proc; tests replace it.
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
  void setSteadyClock(SteadyNow now);

  // The file or directory `relative` (such as "proc/stat") under the root.
  std::string path(const std::string& relative) const;

 private:
  struct CpuCounts {
    int logical = 0;
    int physical = 0;
  };
  Result<CpuCounts> readCpuCounts() const;
  Result<HostInfo> readHostInfo(bool countProcesses);
  // The pids of proc's process directories: a listing made now, or, when `mayReuse`, the one
  // hostInfo made within the last half second, which is then used up.
  Result<std::vector<std::int64_t>> processDirs(bool mayReuse);

  std::string root_;
  std::mutex statFilesMu_;
  // What the process list knows of one process from its last call.
  struct KeptFile {
    enum class Source : unsigned char {
      stat,          // its stat
      kernelThread,  // a kernel thread's schedstat, whose run time is its CPU time
      idle,          // the schedstat of a single-threaded process that was idle: the figures
                     // read from its stat stand for as long as the schedstat reads the same
    };
    std::int64_t pid = 0;
    UniqueFd file;  // the source's file, kept open until the next call, where there was room
    Source source = Source::stat;
    std::uint64_t startTime = 0;
    std::uint64_t cpuTime = 0;
    std::uint64_t residentBytes = 0;  // idle only
    std::array<std::uint64_t, 3> schedstat{};  // idle only: the schedstat read before its stat
    std::string name;                 // schedstat sources only
  };
  std::vector<KeptFile> statFiles_;  // every process of the last call, by pid
  class ProcessPass;                 // one call's reading of every process
  std::optional<bool> schedstatWorks_;
  std::mutex cpuCountsMu_;
  std::optional<CpuCounts> cpuCounts_;  // only counts that were read successfully
  std::mutex listingMu_;
  SteadyNow steadyNow_ = [] { return std::chrono::steady_clock::now(); };
  std::optional<std::chrono::steady_clock::time_point> listingAt_;
  std::vector<std::int64_t> listing_;
};

}  // namespace dorvik::sysinfo
