/*
 * Builds the fixed input the benchmarks run on: fixture files, generated ps tables, a hand-filled
 * snapshot and a fake laptop. The FakeLaptop constructor loads its runner with fixture() and ps
 * text, and its sys with facility results. deps() hands out pointers to those members, so a laptop
 * must outlive the collectors made from it. Rates need two readings, so a caller collects once,
 * calls advance() and collects again. fullSnapshot() uses none of the fakes, but many of its
 * figures agree with theirs.
 */
#include "bench/machine.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>

namespace dorvik::bench {
namespace {

// Unsigned 64-bit, which the disk sizes need: 1863 * GiB is about 2.0e12, far past 32 bits.
constexpr std::uint64_t GiB = 1ULL << 30;
constexpr std::uint64_t MiB = 1ULL << 20;

// Constant-initialised, which matters because parser_bench.cpp builds ps text from it while static
// objects are still being set up. A table of std::string could be read there before it was filled.
// Some names hold spaces and brackets, so the command column can span several words.
const std::array<const char*, 12> kProcessNames = {"WindowServer", "kernel_task", "Google Chrome Helper (Renderer)",
                                                   "Xcode",        "mds_stores",  "Safari",
                                                   "Slack Helper", "coreaudiod",  "Finder",
                                                   "Spotlight",    "launchd",     "zsh"};

}  // namespace

std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(DORVIK_FIXTURES) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  // After a failed open this inserts nothing, and the caller gets empty text rather than an error.
  text << in.rdbuf();
  return text.str();
}

MetricsSnapshot fullSnapshot() {
  MetricsSnapshot m;
  // The one field that differs between runs; the others are constants.
  m.CollectedAt = std::chrono::system_clock::now();
  m.Host = "studio";
  m.Platform = "darwin 14.5";
  m.Uptime = "3d 4h 12m";
  m.Procs = 612;
  m.Hardware = {"MacBook Pro", "Apple M2 Pro (19 GPU cores)", "32.0 GB", "994.7 GB", "macOS 14.5"};
  m.HealthScore = 72;
  m.HealthScoreMsg = "CPU busy; Disk almost full";

  m.CPU.Usage = 37.4;
  m.CPU.PerCore = {81.2, 64.0, 55.5, 47.3, 40.1, 33.3, 28.9, 20.0, 12.5, 8.0, 5.5, 3.1};
  m.CPU.Load1 = 4.52;
  m.CPU.Load5 = 3.87;
  m.CPU.Load15 = 3.11;
  m.CPU.CoreCount = 12;
  m.CPU.LogicalCPU = 12;
  m.CPU.PCoreCount = 8;
  m.CPU.ECoreCount = 4;

  m.GPU = {{"Apple M2 Pro", 23.5, 0, 0, 19, "Metal 3 · Apple (0x106b)"}};
  // Nothing computes the percentages, so change them together with the sizes: 22 GiB + 345 MiB of
  // 32 GiB is 69.8, and 850 of 994 GiB on the first disk is 85.5.
  m.Memory = {22 * GiB + 345 * MiB, 32 * GiB, 69.8, 1 * GiB + 512 * MiB, 4 * GiB, "warn"};
  m.Disks = {
      {"/", "/dev/disk3s1s1", 850 * GiB, 994 * GiB, 85.5, "apfs", false},
      {"/Volumes/Backup", "/dev/disk5s2", 1200 * GiB, 1863 * GiB, 64.4, "apfs", true},
      {"/Volumes/Scratch", "/dev/disk6s1", 40 * GiB, 238 * GiB, 16.8, "exfat", true},
  };
  m.DiskIO = {48.25, 12.5};
  m.Network = {
      {"en0", 3.42, 0.87, "192.168.1.20"},
      {"en5", 0.12, 0.03, "10.0.0.7"},
      {"utun3", 0.0, 0.0, ""},
  };
  m.Proxy = {true, "HTTP", "proxy.example.net:3128"};
  m.Batteries = {{85, "discharging", "4:32", "Normal", 412}};
  m.Thermal = {52.3, 0, 1850, 0};
  m.Sensors = {
      {"CPU die", 52.3, "°C", ""}, {"GPU cluster", 47.8, "°C", ""}, {"Battery", 31.5, "°C", ""},
      {"SSD", 39.0, "°C", ""},     {"Palm rest", 29.4, "°C", ""},   {"Ambient", 0, "°C", "no reading"},
  };
  m.Bluetooth = {{"Magic Mouse", true, "62%"}, {"AirPods Pro", false, ""}};
  m.TopProcesses = {
      {"WindowServer", 38.2, 1.4}, {"Google Chrome Helper (Renderer)", 22.5, 6.1},
      {"Xcode", 17.9, 9.3},        {"mds_stores", 8.4, 0.6},
      {"kernel_task", 6.0, 0.2},
  };
  for (std::int64_t cpu = 0; cpu < 10; ++cpu) {
    m.Counters.CPU.push_back({cpu, 81234.5 + static_cast<double>(cpu), 12.25, 40321.75, 912345.5});
  }
  m.Counters.Disks = {{"disk0", 912 * GiB + 12345, 1534 * GiB + 678, 48123456, 31234567, 5123.25, 8712.5}};
  // Rows that stop after five values leave the later counters at their defaults.
  m.Counters.Network = {
      {"lo0", 3 * GiB, 3 * GiB, 812345, 812345},
      {"en0", 58 * GiB + 1234, 7 * GiB + 99, 61234567, 21234567, 12, 0, 345},
      {"en5", 2 * GiB + 77, 512 * MiB + 3, 3123456, 1123456},
      {"en1", 0, 0, 0, 0},
      {"utun0", 0, 1234, 0, 12},
  };
  for (InterfaceTotals& i : m.Counters.Network) i.DropsSentKnown = false;
  return m;
}

std::string psProcessesOutput(int processes) {
  std::string out = "  %CPU %MEM COMM\n";
  for (int i = 0; i < processes; ++i) {
    // The first twelve rows fall as 40 / (i + 1), from 40.0, 20.0 and 13.3 down to 3.3, and the
    // rest are 0.0. The table is therefore already in descending order, as ps -r prints it.
    const double cpu = i < 12 ? 40.0 / (i + 1) : 0.0;
    // Cycles through 0.0 to 4.9 in steps of 0.1, out of order: row 1 gets 3.7, row 2 gets 2.4.
    const double mem = static_cast<double>((i * 37) % 50) / 10.0;
    const char* name = kProcessNames[static_cast<std::size_t>(i) % kProcessNames.size()];
    // Every third row carries a path. Twelve names divide evenly by three, so a given name has the
    // path in all its rows or in none: WindowServer always, kernel_task never.
    out += fmt::format("{:6.1f} {:4.1f} {}\n", cpu, mem,
                       i % 3 == 0 ? fmt::format("/usr/libexec/{}", name) : std::string(name));
  }
  return out;
}

std::string psCPUOutput(int processes) {
  std::string out = "%CPU\n";
  // The same CPU curve as psProcessesOutput(), so both ps calls describe one machine. With twelve
  // or more processes the printed figures add up to 124.0.
  for (int i = 0; i < processes; ++i) out += fmt::format("{:5.1f}\n", i < 12 ? 40.0 / (i + 1) : 0.0);
  return out;
}

FakeLaptop::FakeLaptop() {
  using namespace dorvik::sysinfo;
  // 274332 seconds is 3 d 4 h 12 min 12 s, which matches Uptime in fullSnapshot(). 612 is also the
  // row count of both ps tables below.
  sys.host = success(HostInfo{"studio", "darwin", "14.5", 274332, 612});
  sys.physicalCount = success(12);
  sys.logicalCount = success(12);
  sys.cpuPercents = success(std::vector<double>{81.2, 64.0, 55.5, 47.3, 40.1, 33.3, 28.9, 20.0, 12.5, 8.0, 5.5, 3.1});
  sys.load = success(LoadAvg{4.52, 3.87, 3.11});
  sys.vm = success(VirtualMemory{32 * GiB, 22 * GiB, 68.75});
  sys.swap = success(SwapMemory{4 * GiB, 1 * GiB, 3 * GiB, 25});
  sys.parts = success(std::vector<Partition>{
      {"/dev/disk3s1s1", "/", "apfs"},
      {"/dev/disk3s6", "/System/Volumes/VM", "apfs"},
      {"/dev/disk3s2", "/System/Volumes/Preboot", "apfs"},
      {"/dev/disk3s5", "/System/Volumes/Data", "apfs"},
      {"devfs", "/dev", "devfs"},
      {"/dev/disk5s2", "/Volumes/Backup", "apfs"},
      {"/dev/disk6s1", "/Volumes/Scratch", "exfat"},
  });
  // The two parts add up to the total: 144 + 850 = 994. Of the seven partitions above, just these
  // three mount points have a usage entry.
  sys.usages["/"] = success(DiskUsage{"/", 994 * GiB, 144 * GiB, 850 * GiB, 85.5});
  sys.usages["/Volumes/Backup"] = success(DiskUsage{"/Volumes/Backup", 1863 * GiB, 663 * GiB, 1200 * GiB, 64.4});
  sys.usages["/Volumes/Scratch"] = success(DiskUsage{"/Volumes/Scratch", 238 * GiB, 198 * GiB, 40 * GiB, 16.8});
  sys.diskIO = success(std::map<std::string, DiskIOCounters>{
      {"disk0", {"disk0", 900 * GiB, 400 * GiB, 1000000, 500000}},
      {"disk5", {"disk5", 50 * GiB, 70 * GiB, 10000, 20000}},
  });
  sys.netIO = success(std::vector<NetIOCounters>{
      {"lo0", 5 * GiB, 5 * GiB, 100000, 100000},
      {"en0", 2 * GiB, 40 * GiB, 2000000, 3000000},
      {"en5", 1 * GiB, 3 * GiB, 100000, 200000},
      {"utun3", 10 * MiB, 20 * MiB, 1000, 2000},
      {"bridge0", 0, 0, 0, 0},
  });
  // Addresses carry a prefix length, and en0 lists a link-local IPv6 address ahead of its IPv4
  // one, so taking the first entry would not give 192.168.1.20. bridge0 has counters but no row
  // here.
  sys.ifaces = success(std::vector<InterfaceAddrs>{
      {"lo0", {"127.0.0.1/8", "::1/128"}},
      {"en0", {"fe80::1c2b:3a4d:5e6f:7a8b%en0/64", "192.168.1.20/24"}},
      {"en5", {"10.0.0.7/24"}},
      {"utun3", {"fe80::aaaa%utun3/64"}},
  });
  sys.temps = success(std::vector<TemperatureSensor>{
      {"TC0P", 52.3, 0, 0},
      {"TG0P", 47.8, 0, 0},
      {"TB0T", 31.5, 0, 0},
      {"TH0a", 39.0, 0, 0},
      {"Ts0P", 29.4, 0, 0},
      {"TA0P", 0, 0, 0},
  });

  runner.on("system_profiler", {"SPHardwareDataType"}, fixture("hardware/sp_hardware_apple.txt"));
  runner.on("sw_vers", {"-productVersion"}, "14.5\n");
  runner.on("sysctl",
            {"-n", "hw.perflevel0.logicalcpu", "hw.perflevel0.name", "hw.perflevel1.logicalcpu", "hw.perflevel1.name"},
            fixture("cpu/sysctl_perflevel_pe.txt"));
  runner.on("uptime", {}, fixture("cpu/uptime_macos.txt"));
  runner.on("ps", {"-Aceo", "pcpu"}, psCPUOutput(612));
  runner.on("memory_pressure", {}, fixture("memory/memory_pressure_warning.txt"));
  // Keyed by whole disk, not by partition: /dev/disk3s1s1 is asked about as disk3.
  runner.on("diskutil", {"info", "disk3"}, fixture("disk/info_internal_ssd.txt"));
  runner.on("diskutil", {"info", "disk5"}, fixture("disk/info_external_usb.txt"));
  runner.on("diskutil", {"info", "disk6"}, fixture("disk/info_external_usb.txt"));
  runner.on("system_profiler", {"-json", "SPDisplaysDataType"}, fixture("gpu/displays_m2pro.json"));
  runner.on("powermetrics", {"--samplers", "gpu_power", "-i", "500", "-n", "1"},
            fixture("gpu/powermetrics_active.txt"));
  runner.on("ps", {"-Aceo", "pcpu,pmem,comm", "-r"}, psProcessesOutput(612));
  runner.on("scutil", {"--proxy"}, fixture("network/scutil_https_and_socks.txt"));
  runner.on("pmset", {"-g", "batt"}, fixture("battery/pmset_discharging.txt"));
  runner.on("system_profiler", {"SPPowerDataType"}, fixture("battery/sp_power.txt"));
  runner.on("sh", {"-c", "ioreg -rn AppleSmartBattery | awk '/\"Temperature\"/ {print $3}'"}, "3055\n");
  // ioreg runs only inside the sh script above and is never registered as a program itself, so its
  // presence is declared separately.
  runner.setExists("ioreg", true);
  runner.on("sysctl", {"-n", "machdep.xcpm.cpu_thermal_level"}, "10\n");
  runner.on("system_profiler", {"SPBluetoothDataType"}, fixture("bluetooth/sp_sonoma.txt"));
}

// Call it between two collections; without it neither the clock nor the counters would have moved.
void FakeLaptop::advance() {
  clock.advance(std::chrono::milliseconds(1200));
  // Changes the stored results in place, so the increments pile up over calls. Over the 1.2 s
  // step, 48 MiB is 40 MiB/s read and 12 MiB is 10 MiB/s written, for each disk.
  for (auto& [name, c] : sys.diskIO.value) {
    c.readBytes += 48 * MiB;
    c.writeBytes += 12 * MiB;
  }
  for (auto& c : sys.netIO.value) {
    c.bytesRecv += 3 * MiB;
    c.bytesSent += 1 * MiB;
  }
  // The fake records every call; a long run would otherwise grow that list without end.
  runner.clearCalls();
}

}  // namespace dorvik::bench
