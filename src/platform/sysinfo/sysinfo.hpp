#pragma once
// The system metrics facility: the figures the probes read from the kernel. One interface,
// one backend per platform (linux/ reads /proc and /sys under a root; darwin/ asks the kernel).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace dorvik::sysinfo {

struct HostInfo {
  std::string hostname;
  std::string platform;         // "darwin", "debian", ...
  std::string platformVersion;  // "14.5", "12.5", ...
  std::uint64_t uptime = 0;     // seconds since boot
  std::uint64_t procs = 0;      // number of processes
};

struct LoadAvg {
  double load1 = 0, load5 = 0, load15 = 0;
};

struct VirtualMemory {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  double usedPercent = 0;
};

struct SwapMemory {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t free = 0;
  double usedPercent = 0;
};

struct Partition {
  std::string device;      // "/dev/disk3s1", "/dev/nvme0n1p2"
  std::string mountpoint;  // "/", "/Volumes/Backup"
  std::string fstype;      // "apfs", "ext4"
};

struct DiskUsage {
  std::string path;
  std::uint64_t total = 0;
  std::uint64_t free = 0;  // available to ordinary users
  std::uint64_t used = 0;
  double usedPercent = 0;  // used / (used + free) * 100
};

struct DiskIOCounters {
  std::string name;
  std::uint64_t readBytes = 0;
  std::uint64_t writeBytes = 0;
  std::uint64_t readCount = 0;   // reads completed
  std::uint64_t writeCount = 0;  // writes completed
  // Time the completed reads and writes took, summed over requests in flight together.
  std::uint64_t readTimeNs = 0;
  std::uint64_t writeTimeNs = 0;
  // Time the disk had at least one request in flight, where the kernel counts it (Linux).
  std::uint64_t busyTimeNs = 0;
  bool busyTimeKnown = false;
};

struct NetIOCounters {
  std::string name;
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesRecv = 0;
  std::uint64_t packetsSent = 0;
  std::uint64_t packetsRecv = 0;
  std::uint64_t errorsRecv = 0;
  std::uint64_t errorsSent = 0;
  std::uint64_t dropsRecv = 0;
  std::uint64_t dropsSent = 0;
  bool dropsSentKnown = true;  // a Mac counts dropped input only
};

// Time one logical CPU spent in each mode since boot, in seconds.
struct CPUModeTimes {
  int cpu = 0;  // the kernel's number for it
  double user = 0, nice = 0, system = 0, idle = 0;
  // Waiting for I/O, serving interrupts and soft interrupts, and taken by the hypervisor:
  // where the kernel counts them apart (Linux); elsewhere they are inside the four above.
  double iowait = 0, irq = 0, softirq = 0, steal = 0;
  bool kernelModes = false;
};

// This process as it stands: what every Prometheus exporter tells of itself.
struct OwnProcess {
  double cpuSeconds = 0;            // user and system time so far
  std::uint64_t residentBytes = 0;
  std::uint64_t virtualBytes = 0;
  std::uint64_t openFds = 0;
  std::uint64_t maxFds = 0;         // the soft limit; 0 when unlimited or unknown
  double startTimeSeconds = 0;      // when it started, seconds since 1970
};

struct InterfaceAddrs {
  std::string name;
  std::vector<std::string> addrs;  // "192.168.1.20/24", "fe80::1%en0/64", in the system's order
};

// The error of temperatures() on a machine that has no sensor to read.
inline constexpr std::string_view kNoTemperatureSensors = "no temperature sensors found";

struct TemperatureSensor {
  std::string sensorKey;
  double temperature = 0;  // degrees Celsius
  double high = 0;
  double critical = 0;
};

// One process at one instant, as kept between two samples: enough to tell a process from a
// later one with the same id, and its CPU time so far. Times are nanoseconds in the clock of
// the sample that holds it.
struct ProcessCounters {
  std::int64_t pid = 0;
  std::uint64_t startTime = 0;  // when the process started
  std::uint64_t cpuTime = 0;    // user + system time used so far
};

// The per-process counters of one call of topProcesses, sorted by pid. Empty (takenAt 0)
// before the first call.
struct ProcessSample {
  std::uint64_t takenAt = 0;
  std::vector<ProcessCounters> procs;
};

// One of the busiest processes.
struct ProcessUsage {
  std::string name;   // the command name as the kernel has it: untrusted bytes
  double cpu = 0;     // percent of one CPU since the previous sample (over its lifetime on the first)
  double memory = 0;  // resident set over physical memory, percent
};

// What the machine tells of itself; a field it cannot tell is empty.
struct MachineDescription {
  std::string model;     // maker and model: "Dell Inc. XPS 13 9310", "Raspberry Pi 4 Model B Rev 1.4"
  std::string cpuModel;  // "AMD Ryzen 7 5800X 8-Core Processor", "BCM2835"
  std::string osName;    // the system's own name for itself: "Debian GNU/Linux 12 (bookworm)"
};

// The kernel's memory pressure stall: the share of the last 10 seconds, in percent, in which
// some task waited for memory (some) and in which every task with work to do did (full).
struct MemoryStall {
  double some = 0;
  double full = 0;
};

// The interfaces that carry a default route, one per address family; empty where none does.
struct DefaultRoutes {
  std::string ipv4;
  std::string ipv6;
};

// The attribute files of one battery of the kernel's power-supply class, as the kernel wrote
// them (energies in µWh, charges in µAh, power in µW, current in µA); a file that is missing
// or unreadable is empty.
struct PowerSupplyFiles {
  std::string capacity;
  std::string status;
  std::string cycleCount;
  std::string energyNow, energyFull, energyFullDesign, powerNow;
  std::string chargeNow, chargeFull, chargeFullDesign, currentNow;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  virtual Result<HostInfo> hostInfo() = 0;
  // Physical cores (logical = false) or logical CPUs (logical = true).
  virtual Result<int> cpuCount(bool logical) = 0;
  // Blocks for `interval`, then gives one busy percentage per logical CPU (perCpu) or one
  // overall figure.
  virtual Result<std::vector<double>> cpuPercent(std::chrono::milliseconds interval, bool perCpu) = 0;
  virtual Result<LoadAvg> loadAvg() = 0;
  virtual Result<VirtualMemory> virtualMemory() = 0;
  virtual Result<SwapMemory> swapMemory() = 0;
  // Mounted file systems; all = false keeps real devices only.
  virtual Result<std::vector<Partition>> partitions(bool all) = 0;
  virtual Result<DiskUsage> usage(const std::string& mountpoint) = 0;
  // Cumulative counters since boot per whole disk, keyed by device name.
  virtual Result<std::map<std::string, DiskIOCounters>> diskIOCounters() = 0;
  // Cumulative counters per interface (perNic) or one summed record.
  virtual Result<std::vector<NetIOCounters>> netIOCounters(bool perNic) = 0;
  virtual Result<std::vector<InterfaceAddrs>> interfaces() = 0;
  // No sensor at all is the error kNoTemperatureSensors.
  virtual Result<std::vector<TemperatureSensor>> temperatures() = 0;
  // The `limit` busiest processes, busiest first. Their CPU share is measured since
  // `previous`, which the call then replaces with this call's processes.
  virtual Result<std::vector<ProcessUsage>> topProcesses(ProcessSample& previous, std::size_t limit) = 0;

  // Figures of the kernel's and the system's own files, where the dashboard has no tool of the
  // system to ask. A backend without such files refuses them; so do these defaults.
  virtual Result<MachineDescription> machineDescription() { return notHere<MachineDescription>(); }
  virtual Result<MemoryStall> memoryStall() { return notHere<MemoryStall>(); }
  virtual Result<DefaultRoutes> defaultRoutes() { return notHere<DefaultRoutes>(); }
  // Each logical CPU's time per mode since boot, by CPU number. Never blocks.
  // Host information without the process count (procs 0), for a program that leaves the
  // processes out: on Linux the count lists every process. The default counts all the same.
  virtual Result<HostInfo> hostInfoWithoutProcessCount() { return hostInfo(); }
  virtual Result<std::vector<CPUModeTimes>> cpuTimes() { return notHere<std::vector<CPUModeTimes>>(); }
  virtual Result<OwnProcess> ownProcess() { return notHere<OwnProcess>(); }
  // The batteries of the power-supply class, in the order of their names (BAT0, BAT1, BAT10,
  // BAT2); only those whose capacity can be read.
  virtual Result<std::vector<PowerSupplyFiles>> batteries() { return notHere<std::vector<PowerSupplyFiles>>(); }
  // The `temp` file of each battery, in the same order, in tenths of a degree Celsius; empty
  // where it has none.
  virtual Result<std::vector<std::string>> batteryTemperatures() { return notHere<std::vector<std::string>>(); }
  // Whether the disk under `device` (the device of a mounted file system, a partition or a
  // volume on it) is removable or sits on an external bus.
  virtual Result<bool> externalDisk(const std::string& device) {
    (void)device;
    return notHere<bool>();
  }

 private:
  template <class T>
  static Result<T> notHere() {
    return failure<T>(Error("not available on this platform"));
  }
};

// The backend for the platform this was built for, reading the live machine.
std::unique_ptr<SystemInfo> makeSystemInfo();

}  // namespace dorvik::sysinfo
