// Every parser on realistic tool output: canned macOS tool output from the test fixtures, and
// /proc files shaped like a 16-CPU Linux machine's for the backend that reads them each cycle.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "bench/machine.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "probes/battery.hpp"
#include "probes/bluetooth.hpp"
#include "probes/cpu.hpp"
#include "probes/disk.hpp"
#include "probes/gpu.hpp"
#include "probes/memory.hpp"
#include "probes/network.hpp"
#include "probes/process.hpp"

namespace dorvik::bench {
namespace {

// The first line is fixed and sized for sixteen CPUs: 16 * 294085 = 4705360, against 4705365
// there. Another `cpus` changes the number of per-CPU lines but not that total.
std::string procStat(int cpus) {
  std::string out = "cpu  4705365 13244 1559217 219454637 52081 0 38754 0 0 0\n";
  for (int i = 0; i < cpus; ++i) {
    // The multiples of i make each CPU's line differ: cpu0 starts with 294085, cpu1 with 294996.
    out += fmt::format("cpu{} {} 827 {} {} 3255 0 {} 0 0 0\n", i, 294085 + i * 911, 97451 + i * 37, 13715914 + i * 1201,
                       2422 + i);
  }
  out += "intr 1147306573 0 9 0 0 0 0 0 0 0 0 0 0 156 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  // Makes intr one very long line, as on a real machine, which a parser has to get past to reach
  // the lines below. The values run 0, 7919, 15838 and so on, each under 100000, so their widths
  // vary.
  for (int i = 0; i < 400; ++i) out += fmt::format(" {}", (i * 7919) % 100000);
  // The leading newline ends the intr line.
  out +=
      "\nctxt 2163734011\nbtime 1717000000\nprocesses 4128804\nprocs_running 2\nprocs_blocked 0\n"
      "softirq 322454432 47 58227381 9 3016551 1524651 0 1229183 161541937 3271 96911402\n";
  return out;
}

// The keys follow the kernel's layout, but the values are only a shrinking series, so they do not
// add up as real memory figures would.
std::string procMeminfo() {
  static const char* const keys[] = {
      "MemTotal",        "MemFree",        "MemAvailable",   "Buffers",        "Cached",
      "SwapCached",      "Active",         "Inactive",       "Active(anon)",   "Inactive(anon)",
      "Active(file)",    "Inactive(file)", "Unevictable",    "Mlocked",        "SwapTotal",
      "SwapFree",        "Zswap",          "Zswapped",       "Dirty",          "Writeback",
      "AnonPages",       "Mapped",         "Shmem",          "KReclaimable",   "Slab",
      "SReclaimable",    "SUnreclaim",     "KernelStack",    "PageTables",     "SecPageTables",
      "NFS_Unstable",    "Bounce",         "WritebackTmp",   "CommitLimit",    "Committed_AS",
      "VmallocTotal",    "VmallocUsed",    "VmallocChunk",   "Percpu",         "HardwareCorrupted",
      "AnonHugePages",   "ShmemHugePages", "ShmemPmdMapped", "FileHugePages",  "FilePmdMapped",
      "HugePages_Total", "HugePages_Free", "HugePages_Rsvd", "HugePages_Surp", "Hugepagesize",
      "Hugetlb",         "DirectMap4k",    "DirectMap2M"};
  std::string out;
  std::uint64_t v = 24597344;
  for (const char* key : keys) {
    // The colon is joined to the key before padding, so it sits against the name. A long key such
    // as HardwareCorrupted overflows the 16 columns and shifts its value right. A gap still
    // remains, because no value has more than eight digits in a field of ten.
    out += fmt::format("{:<16}{:>10} kB\n", std::string(key) + ":", v);
    // Multiplies first, since 7 / 11 alone is 0 in integers. 24597344 becomes 15652868 for the
    // second key; the series falls until it settles at 35, so no line reaches zero.
    v = v * 7 / 11 + 13;
  }
  return out;
}

std::string procMounts() {
  // The doubled backslash puts a literal \040 in the text, the kernel's escape for a space in a
  // mount point. With a single backslash the compiler would turn it into a real space and split
  // the field in two.
  std::string out =
      "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
      "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
      "udev /dev devtmpfs rw,nosuid,relatime,size=12261692k,nr_inodes=3065423,mode=755 0 0\n"
      "/dev/nvme0n1p2 / ext4 rw,relatime,errors=remount-ro 0 0\n"
      "/dev/nvme0n1p1 /boot/efi vfat rw,relatime,fmask=0077,dmask=0077,codepage=437 0 0\n"
      "/dev/sda1 /mnt/Backup\\040Disk ext4 rw,relatime 0 0\n"
      "tmpfs /run tmpfs rw,nosuid,nodev,noexec,relatime,size=2459736k,mode=755 0 0\n";
  // Sixty lines of snap images and cgroup mounts after the seven above, so real disks are a small
  // minority of the table.
  for (int i = 0; i < 30; ++i) {
    out += fmt::format("/dev/loop{} /snap/core22/{} squashfs ro,nodev,relatime,errors=continue 0 0\n", i, 1000 + i);
    out += fmt::format("cgroup2 /sys/fs/cgroup/unit{} cgroup2 rw,nosuid,nodev,noexec,relatime 0 0\n", i);
  }
  return out;
}

std::string procDiskstats() {
  std::string out;
  for (int i = 0; i < 30; ++i)
    out += fmt::format("   7       {} loop{} 1234 0 5678 90 0 0 0 0 0 120 90 0 0 0 0 0 0\n", i, i, i);
  // Whole disks and their partitions both have lines, so the same transfers show up twice:
  // nvme0n1p2 accounts for nearly all of nvme0n1. Adding up every line would count them double.
  out +=
      " 259       0 nvme0n1 4121989 1210113 301264514 1041205 9212351 5532157 514523344 10931640 0 4120912 12217760 0 0 0 0 703551 244914\n"
      " 259       1 nvme0n1p1 1234 0 60213 301 2 0 2 0 0 312 301 0 0 0 0 0 0\n"
      " 259       2 nvme0n1p2 4120700 1210113 301202205 1040900 9212349 5532157 514523342 10931640 0 4120500 11972540 0 0 0 0 0 0\n"
      "   8       0 sda 120012 101 9920124 99120 41200 1500 8892010 120090 0 91020 219210 0 0 0 0 0 0\n"
      "   8       1 sda1 119900 101 9917000 99100 41200 1500 8892010 120090 0 91000 219190 0 0 0 0 0 0\n";
  return out;
}

// Two heading lines come before the data. The short interface names are padded on the left, while
// the veth names below start in the first column.
std::string procNetDev() {
  std::string out =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
      "    lo: 1873561286 2283944    0    0    0     0          0         0 1873561286 2283944    0    0    0     0       0          0\n"
      "  eth0: 98247109123 70493029    0 1092    0     0          0    120333 7109284721 31290412    0    0    0     0       0          0\n"
      " wlan0: 1209348123 1203412    0    0    0     0          0         0 120934812 903412    0    0    0     0       0          0\n";
  for (int i = 0; i < 12; ++i) {
    // Seven hex digits give names shaped like a container host's: i = 1 is veth0001003, i = 10 is
    // veth000a01e.
    out += fmt::format(
        "veth{:07x}: 120934 1203    0    0    0     0          0         0 9812 120    0    0    0     0       0          0\n",
        i * 4099);
  }
  return out;
}

// Describes one socket with two threads per core. For 16 CPUs, processors 0 and 1 share core 0,
// the core ids end at 7, and each block says 16 siblings and 8 cores. Pass an even count: with 5,
// the core ids 0 to 2 name three cores while the cpu cores line says 2.
std::string procCpuinfo(int cpus) {
  std::string out;
  for (int i = 0; i < cpus; ++i) {
    // The flags line makes up much of each block, and the empty line at the end separates one
    // processor from the next.
    out += fmt::format(
        "processor\t: {}\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 106\n"
        "model name\t: Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz\nstepping\t: 6\n"
        "cpu MHz\t\t: 2899.998\ncache size\t: 55296 KB\nphysical id\t: 0\nsiblings\t: {}\n"
        "core id\t\t: {}\ncpu cores\t: {}\napicid\t\t: {}\n"
        "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr "
        "sse sse2 ss ht syscall nx pdpe1gb rdtscp lm constant_tsc rep_good nopl xtopology nonstop_tsc cpuid "
        "aperfmperf tsc_known_freq pni pclmulqdq ssse3 fma cx16 pcid sse4_1 sse4_2 x2apic movbe popcnt aes "
        "xsave avx f16c rdrand hypervisor lahf_lm abm 3dnowprefetch invpcid_single avx512f avx512dq\n"
        "bogomips\t: 5799.99\naddress sizes\t: 46 bits physical, 48 bits virtual\n\n",
        i, cpus, i / 2, cpus / 2, i);
  }
  return out;
}

// Registers one benchmark that runs `parse` over the same text in every iteration. The text is
// made before registration, so neither reading a fixture nor generating a table is timed.
template <class Parse>
void registerParser(const char* name, std::string text, Parse parse) {
  // The lambda owns the text, because it runs long after this function has returned. Its captures
  // are const, so a parser cannot alter the input for the next iteration.
  benchmark::RegisterBenchmark(name, [text = std::move(text), parse](benchmark::State& state) {
    for (auto _ : state) {
      // The result is also destroyed inside the loop, so freeing it is part of the measured time.
      auto parsed = parse(text);
      benchmark::DoNotOptimize(parsed);
    }
    // Adds a throughput figure, which lets texts of different lengths be compared: 1000 iterations
    // over 2000 bytes count as 2000000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  });
}

// The lambda is called on the spot, during static initialisation, so the benchmarks are registered
// before main runs; the bool exists only to trigger it. All the texts are built then, whichever
// benchmarks are later selected. A fixture that cannot be read still registers, with empty text.
const bool registered = [] {
  using namespace sysinfo::procfs;
  // macOS tools, one per probe.
  registerParser("Parse/ps_pcpu_612_processes", psCPUOutput(612),
                 [](const std::string& t) { return parsePSCPU(t, 12); });
  registerParser("Parse/uptime_load", fixture("cpu/uptime_macos.txt"),
                 [](const std::string& t) { return parseUptimeLoad(t); });
  registerParser("Parse/sysctl_core_topology", fixture("cpu/sysctl_perflevel_pe.txt"),
                 [](const std::string& t) { return parseCoreTopology(t); });
  // The qualified name keeps the using directive above from bringing another function of that name
  // into the lookup.
  registerParser("Parse/memory_pressure", fixture("memory/memory_pressure_figures.txt"),
                 [](const std::string& t) { return dorvik::parseMemoryPressure(t); });
  registerParser("Parse/diskutil_info", fixture("disk/info_internal_ssd.txt"),
                 [](const std::string& t) { return parseDiskutilExternal(t); });
  registerParser("Parse/system_profiler_displays_json", fixture("gpu/displays_m2pro.json"),
                 [](const std::string& t) { return parseDisplaysJSON(t); });
  registerParser("Parse/powermetrics_gpu", fixture("gpu/powermetrics_active.txt"),
                 [](const std::string& t) { return parseGPUResidency(t); });
  registerParser("Parse/nvidia_smi", fixture("gpu/nvidia_smi.txt"),
                 [](const std::string& t) { return parseNvidiaSMI(t); });
  registerParser("Parse/ps_top_612_processes", psProcessesOutput(612),
                 [](const std::string& t) { return parseTopProcesses(t); });
  registerParser("Parse/scutil_proxy", fixture("network/scutil_https_and_socks.txt"),
                 [](const std::string& t) { return parseScutilProxy(t); });
  // The health word and the cycle count are arguments because they do not come from this text;
  // they equal the battery row of fullSnapshot().
  registerParser("Parse/pmset_batt", fixture("battery/pmset_discharging.txt"),
                 [](const std::string& t) { return parsePMSet(t, "Normal", 412); });
  registerParser("Parse/system_profiler_bluetooth", fixture("bluetooth/sp_sonoma.txt"),
                 [](const std::string& t) { return parseSPBluetooth(t); });
  registerParser("Parse/bluetoothctl_info", fixture("bluetooth/bluetoothctl_info.txt"),
                 [](const std::string& t) { return parseBluetoothctl(t); });
  // The Linux backend's /proc files.
  registerParser("Parse/proc_stat_16_cpus", procStat(16), [](const std::string& t) { return parseProcStat(t); });
  registerParser("Parse/proc_meminfo", procMeminfo(), [](const std::string& t) { return parseMeminfo(t); });
  registerParser("Parse/proc_mounts", procMounts(), [](const std::string& t) { return parseMounts(t); });
  registerParser("Parse/proc_diskstats", procDiskstats(), [](const std::string& t) { return parseDiskstats(t); });
  registerParser("Parse/proc_net_dev", procNetDev(), [](const std::string& t) { return parseNetDev(t); });
  // The largest text per CPU here: sixteen full blocks, which describe eight distinct cores.
  registerParser("Parse/proc_cpuinfo_16_cpus", procCpuinfo(16), [](const std::string& t) { return parseCpuInfo(t); });
  return true;
}();

}  // namespace
}  // namespace dorvik::bench
