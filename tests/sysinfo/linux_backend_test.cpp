// The Linux backend over fixture trees of /proc and /sys.
#if defined(__linux__)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"
#include "support/scratch_root.hpp"

namespace dorvik::sysinfo {
namespace {

using namespace std::chrono_literals;

// Gives the root directory of a prepared tree. The backend puts it before every path it reads, so
// proc/uptime below it takes the place of /proc/uptime.
std::string fixture(const std::string& name) { return std::string(DORVIK_FIXTURES) + "/linux/" + name; }

using dorvik::testing::ScratchRoot;

// Checks a complete tree and one with gaps. A result can carry an error and usable values at the
// same time, which is why the values are compared even after ok() was false.
TEST(LinuxBackend, HostInfo) {
  LinuxSystemInfo desktop(fixture("desktop"));
  Result<HostInfo> host = desktop.hostInfo();
  ASSERT_TRUE(host.ok()) << host.err->text();
  EXPECT_EQ(host.value.hostname, "workbench");
  EXPECT_EQ(host.value.platform, "debian");
  EXPECT_EQ(host.value.platformVersion, "12");
  EXPECT_EQ(host.value.uptime, 12345u);
  EXPECT_EQ(host.value.procs, 3u) << "1, 42 and 1234; not self, 12ab or the file 77";
  // This variant fills the same fields but leaves the number of processes at zero.
  Result<HostInfo> uncounted = desktop.hostInfoWithoutProcessCount();
  ASSERT_TRUE(uncounted.ok()) << uncounted.err->text();
  EXPECT_EQ(uncounted.value.hostname, "workbench");
  EXPECT_EQ(uncounted.value.uptime, 12345u);
  EXPECT_EQ(uncounted.value.procs, 0u);

  // No os-release, the host name only in etc/hostname, a broken uptime: what could be read
  // comes back together with the error.
  LinuxSystemInfo sparse(fixture("sparse"));
  host = sparse.hostInfo();
  EXPECT_FALSE(host.ok());
  EXPECT_EQ(host.value.hostname, "pi");
  EXPECT_EQ(host.value.platform, "linux");
  EXPECT_EQ(host.value.platformVersion, "");
  EXPECT_EQ(host.value.uptime, 0u);
  EXPECT_EQ(host.value.procs, 1u);
}

// The argument chooses between logical processors (true) and physical cores (false).
TEST(LinuxBackend, CpuCountsAndLoad) {
  LinuxSystemInfo desktop(fixture("desktop"));
  EXPECT_EQ(desktop.cpuCount(true).value, 4);
  EXPECT_EQ(desktop.cpuCount(false).value, 2) << "two hyperthreaded cores";
  Result<LoadAvg> load = desktop.loadAvg();
  ASSERT_TRUE(load.ok());
  EXPECT_DOUBLE_EQ(load.value.load1, 0.52);
  EXPECT_DOUBLE_EQ(load.value.load15, 0.59);

  LinuxSystemInfo sparse(fixture("sparse"));
  EXPECT_EQ(sparse.cpuCount(true).value, 2);
  EXPECT_EQ(sparse.cpuCount(false).value, 2) << "no topology lines: physical falls back to logical";
  EXPECT_FALSE(sparse.loadAvg().ok()) << "truncated loadavg";

  // No cpuinfo entries: the online list gives the count; neither gives an error.
  ScratchRoot root;
  // This line starts with the word "processor" but has the number before the colon, so it does not
  // count as an entry. The online list 0-5,8 then gives six processors plus one.
  root.write("proc/cpuinfo", "processor 0: version = FF\n");
  root.write("sys/devices/system/cpu/online", "0-5,8\n");
  LinuxSystemInfo s390(root.path());
  EXPECT_EQ(s390.cpuCount(true).value, 7);
  EXPECT_EQ(s390.cpuCount(false).value, 7);
  // The counts are read once: the files changing afterwards changes nothing until forgotten.
  root.write("sys/devices/system/cpu/online", "garbage");
  EXPECT_EQ(s390.cpuCount(true).value, 7);
  // Until this call the garbage written above goes unnoticed, because the cached 7 is returned.
  // Afterwards both sources are read again, neither gives a count, and the result is an error with
  // the value 0.
  s390.forgetCpuCounts();
  Result<int> none = s390.cpuCount(true);
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.value, 0);
}

TEST(LinuxBackend, CpuPercentReadsProcStatTwice) {
  LinuxSystemInfo desktop(fixture("desktop"));
  // With a wait of 0 ms on a file that does not change, the two readings are equal. No ticks have
  // passed, so each figure must be 0 and not the result of dividing by zero.
  Result<std::vector<double>> per = desktop.cpuPercent(0ms, true);
  ASSERT_TRUE(per.ok()) << per.err->text();
  EXPECT_EQ(per.value, std::vector<double>(4, 0.0)) << "one figure per CPU; a frozen file reads 0";
  Result<std::vector<double>> overall = desktop.cpuPercent(0ms, false);
  ASSERT_TRUE(overall.ok());
  EXPECT_EQ(overall.value.size(), 1u);

  LinuxSystemInfo sparse(fixture("sparse"));
  EXPECT_EQ(sparse.cpuPercent(0ms, true).value.size(), 1u) << "only cpu0 is well formed";

  ScratchRoot root;
  // A readable file without any cpu line is an error in both modes, as is a missing one; an empty
  // list or a made-up 0 would look like a measurement.
  root.write("proc/stat", "intr 1 2 3\n");
  LinuxSystemInfo noCpus(root.path());
  EXPECT_FALSE(noCpus.cpuPercent(0ms, true).ok());
  EXPECT_FALSE(noCpus.cpuPercent(0ms, false).ok());
  EXPECT_FALSE(LinuxSystemInfo(root.path() + "/nowhere").cpuPercent(0ms, true).ok());
}

TEST(LinuxBackend, CpuTimesPerModeFromOneRead) {
  // The kernel counts in clock ticks, whose length depends on the system. Asking for it here keeps
  // the expected seconds right at any tick rate.
  const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  Result<std::vector<CPUModeTimes>> times = LinuxSystemInfo(fixture("desktop")).cpuTimes();
  ASSERT_TRUE(times.ok()) << times.err->text();
  ASSERT_EQ(times.value.size(), 4u);
  EXPECT_EQ(times.value[3].cpu, 3);
  EXPECT_DOUBLE_EQ(times.value[0].user, 1393 * tick);
  EXPECT_DOUBLE_EQ(times.value[0].idle, 13343 * tick);
  EXPECT_DOUBLE_EQ(times.value[0].softirq, 178 * tick);
  EXPECT_DOUBLE_EQ(times.value[3].nice, 265 * tick);

  ScratchRoot root;
  // The line "cpu" without a number is the sum over all processors. It belongs to none of them, so
  // by itself it gives no per-processor times.
  root.write("proc/stat", "cpu 1 2 3 4\nintr 1 2 3\n");
  EXPECT_FALSE(LinuxSystemInfo(root.path()).cpuTimes().ok()) << "the sums alone name no CPU";
}

TEST(LinuxBackend, OwnProcess) {
  const double tps = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  ScratchRoot root;
  // The fields used later are 250 user and 50 system ticks, the start 4200 ticks after boot,
  // 31457280 bytes of virtual memory and 1500 resident pages.
  root.write("proc/self/stat",
             "77 (dorvik-exporter) S 1 77 77 0 -1 4194560 900 0 0 0 250 50 0 0 20 0 9 0 4200 31457280 1500 "
             "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n");
  // The btime line is the boot time in seconds since the epoch. The stat file gives the start only
  // relative to boot, so both files are needed for an absolute time.
  root.write("proc/stat", "cpu 1 2 3 4\ncpu0 1 2 3 4\nbtime 1766300000\n");
  root.write(
      "proc/self/limits",
      "Limit  Soft Limit  Hard Limit  Units\nMax open files            4096                 524288               files\n");
  // The numbers have a gap on purpose: four descriptors are open although the highest is 5, so the
  // entries must be counted.
  for (const char* fd : {"0", "1", "2", "5"}) root.write(std::string("proc/self/fd/") + fd, "");
  Result<OwnProcess> own = LinuxSystemInfo(root.path()).ownProcess();
  ASSERT_TRUE(own.ok()) << own.err->text();
  EXPECT_DOUBLE_EQ(own.value.cpuSeconds, 300 / tps);
  EXPECT_EQ(own.value.virtualBytes, 31457280u);
  EXPECT_EQ(own.value.residentBytes, 1500 * page);
  // Boot time plus ticks turned into seconds: at 100 ticks per second the process started 42
  // seconds after boot.
  EXPECT_DOUBLE_EQ(own.value.startTimeSeconds, 1766300000 + 4200 / tps);
  EXPECT_EQ(own.value.openFds, 4u);
  // The soft limit is the one in force for the process, so 4096 is expected and not the hard limit
  // of 524288.
  EXPECT_EQ(own.value.maxFds, 4096u);

  // Without the boot time the start is unknown: the rest comes back with the error.
  root.write("proc/stat", "cpu 1 2 3 4\n");
  own = LinuxSystemInfo(root.path()).ownProcess();
  EXPECT_FALSE(own.ok());
  EXPECT_EQ(own.value.startTimeSeconds, 0);
  EXPECT_EQ(own.value.virtualBytes, 31457280u);
  // Without the parentheses around the name the fields behind it cannot be located, so the whole
  // line is refused.
  root.write("proc/self/stat", "77 dorvik-exporter\n");
  EXPECT_FALSE(LinuxSystemInfo(root.path()).ownProcess().ok());
}

TEST(LinuxBackend, Memory) {
  LinuxSystemInfo desktop(fixture("desktop"));
  Result<VirtualMemory> vm = desktop.virtualMemory();
  ASSERT_TRUE(vm.ok());
  EXPECT_EQ(vm.value.total, 16318464ull * 1024);
  // Used is the total less what the kernel calls available, both given in kB of 1024 bytes.
  // Available is exactly half of the total in this tree, hence 50 percent.
  EXPECT_EQ(vm.value.used, (16318464ull - 8159232ull) * 1024);
  EXPECT_DOUBLE_EQ(vm.value.usedPercent, 50.0);
  Result<SwapMemory> swap = desktop.swapMemory();
  ASSERT_TRUE(swap.ok());
  EXPECT_EQ(swap.value.total, 2097148ull * 1024);
  EXPECT_EQ(swap.value.used, (2097148ull - 1048574ull) * 1024);

  LinuxSystemInfo sparse(fixture("sparse"));
  vm = sparse.virtualMemory();
  ASSERT_TRUE(vm.ok());
  EXPECT_DOUBLE_EQ(vm.value.usedPercent, 50.0) << "free + buffers + cached without MemAvailable";
  EXPECT_FALSE(sparse.swapMemory().ok());
}

TEST(LinuxBackend, PartitionsKeepRealDevicesInTheSystemsOrder) {
  LinuxSystemInfo desktop(fixture("desktop"));
  Result<std::vector<Partition>> parts = desktop.partitions(false);
  ASSERT_TRUE(parts.ok());
  std::vector<std::string> mounts;
  for (const Partition& p : parts.value) mounts.push_back(p.mountpoint);
  // The kernel writes blanks, tabs, newlines and backslashes in mount paths as octal escapes, for
  // example \040 for a blank. These are the decoded names, in the order of the mount table.
  std::vector<std::string> expected = {
      "/", "/boot/efi", "/home", "/media/me/My Passport", "/mnt/back\\slash\ttab\nline", "/tank", "/srv"};
  EXPECT_EQ(mounts, expected);
  EXPECT_EQ(parts.value[0].device, "/dev/nvme0n1p2");
  EXPECT_EQ(parts.value[0].fstype, "ext4");
  EXPECT_EQ(parts.value[3].fstype, "fuseblk");

  // With true the pseudo file systems stay in as well, so sysfs comes first and the list grows
  // from 7 to 22.
  Result<std::vector<Partition>> all = desktop.partitions(true);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value.size(), 22u);
  EXPECT_EQ(all.value[0].fstype, "sysfs");

  // Without proc/self, proc/mounts serves; short lines are skipped.
  LinuxSystemInfo sparse(fixture("sparse"));
  // The result variable is used again, so from here on parts describes the sparse tree.
  parts = sparse.partitions(false);
  ASSERT_TRUE(parts.ok());
  ASSERT_EQ(parts.value.size(), 2u);
  EXPECT_EQ(parts.value[0].device, "/dev/root");
  EXPECT_EQ(parts.value[1].mountpoint, "/boot");

  EXPECT_FALSE(LinuxSystemInfo(fixture("no-such-case")).partitions(false).ok());
}

// Reads and writes on a partition also count for its disk, and those on a stacked device for the
// disks below it. Only whole physical disks may stay, or a sum over the map would count the same
// bytes twice.
TEST(LinuxBackend, DiskIOCountsEachWholeDiskOnce) {
  LinuxSystemInfo desktop(fixture("desktop"));
  Result<std::map<std::string, DiskIOCounters>> io = desktop.diskIOCounters();
  ASSERT_TRUE(io.ok()) << io.err->text();
  std::vector<std::string> names;
  for (const auto& [name, c] : io.value) names.push_back(name);
  // Partitions, dm-0 and md0 (stacked on nvme0n1p3 and sda3), loop, ram and zram are out.
  EXPECT_EQ(names, (std::vector<std::string>{"cciss/c0d0", "nvme0n1", "sda", "sdb"}));
  // The kernel counts sectors of 512 bytes whatever the disk's own sector size is: 20000 sectors
  // are 10,240,000 bytes.
  EXPECT_EQ(io.value.at("nvme0n1").readBytes, 20000ull * 512);
  EXPECT_EQ(io.value.at("nvme0n1").writeBytes, 10000ull * 512);
  EXPECT_EQ(io.value.at("sda").readCount, 2000u);
  EXPECT_EQ(io.value.at("sda").writeCount, 1000u);
  // Times are kept in milliseconds by the kernel and returned in nanoseconds, so these are 10, 20
  // and 30 ms.
  EXPECT_EQ(io.value.at("sda").readTimeNs, 10'000'000u);
  EXPECT_EQ(io.value.at("sda").writeTimeNs, 20'000'000u);
  EXPECT_EQ(io.value.at("sda").busyTimeNs, 30'000'000u);

  LinuxSystemInfo sparse(fixture("sparse"));
  io = sparse.diskIOCounters();
  ASSERT_TRUE(io.ok());
  ASSERT_EQ(io.value.size(), 1u);
  EXPECT_EQ(io.value.at("mmcblk0").readBytes, 100000ull * 512);

  // Without sys/block nothing tells disks from partitions: an error, not a double count.
  ScratchRoot root;
  root.write("proc/diskstats", "8 0 sda 1 0 2 0 3 0 4 0 0 0 0\n");
  EXPECT_FALSE(LinuxSystemInfo(root.path()).diskIOCounters().ok());
}

TEST(LinuxBackend, NetworkCounters) {
  LinuxSystemInfo desktop(fixture("desktop"));
  Result<std::vector<NetIOCounters>> per = desktop.netIOCounters(true);
  ASSERT_TRUE(per.ok());
  ASSERT_EQ(per.value.size(), 3u);
  EXPECT_EQ(per.value[0].name, "lo");
  EXPECT_EQ(per.value[1].name, "eth0");
  // The largest 64-bit value has to come through unchanged; reading it as a signed number or a
  // double would spoil it.
  EXPECT_EQ(per.value[1].bytesRecv, UINT64_MAX);
  EXPECT_EQ(per.value[2].name, "wlp2s0");
  EXPECT_EQ(per.value[2].bytesSent, 123456789u);

  Result<std::vector<NetIOCounters>> sum = desktop.netIOCounters(false);
  ASSERT_TRUE(sum.ok());
  ASSERT_EQ(sum.value.size(), 1u);
  EXPECT_EQ(sum.value[0].name, "all");
  // The sum includes the loopback interface. It passes 2^32, so it needs 64 bits.
  EXPECT_EQ(sum.value[0].bytesSent, 123456u + 5000000000u + 123456789u);

  LinuxSystemInfo sparse(fixture("sparse"));
  per = sparse.netIOCounters(true);
  ASSERT_TRUE(per.ok());
  // A table that lists no interface is a valid, empty answer. A missing file is an error, as the
  // test with the empty root shows.
  EXPECT_TRUE(per.value.empty());
}

TEST(LinuxBackend, TemperaturesFromHwmonInNumericOrder) {
  LinuxSystemInfo desktop(fixture("desktop"));
  Result<std::vector<TemperatureSensor>> temps = desktop.temperatures();
  ASSERT_TRUE(temps.ok());
  std::vector<std::string> keys;
  for (const TemperatureSensor& t : temps.value) keys.push_back(t.sensorKey);
  // hwmon0, hwmon1, hwmon10; temp1, temp2, temp10; the unreadable temp3 is left out, and
  // the thermal zones are not consulted.
  EXPECT_EQ(keys, (std::vector<std::string>{"acpitz_temp1", "coretemp_Package id 0", "coretemp_Core 0",
                                            "coretemp_Core 8", "nvme_Composite"}));
  // The files hold thousandths of a degree, so 27.8 stands there as 27800.
  EXPECT_DOUBLE_EQ(temps.value[0].temperature, 27.8);
  EXPECT_DOUBLE_EQ(temps.value[0].critical, 119.0);
  EXPECT_DOUBLE_EQ(temps.value[0].high, 0.0);
  EXPECT_DOUBLE_EQ(temps.value[1].temperature, 45.0);
  EXPECT_DOUBLE_EQ(temps.value[1].high, 84.0);
  EXPECT_DOUBLE_EQ(temps.value[1].critical, 100.0);
  EXPECT_DOUBLE_EQ(temps.value[4].temperature, 38.85);
}

// Without hwmon sensors the thermal zones are used, with the content of the type file as the key.
// Readings below zero are kept.
TEST(LinuxBackend, TemperaturesFallBackToThermalZones) {
  LinuxSystemInfo sparse(fixture("sparse"));
  Result<std::vector<TemperatureSensor>> temps = sparse.temperatures();
  ASSERT_TRUE(temps.ok());
  ASSERT_EQ(temps.value.size(), 2u);
  EXPECT_EQ(temps.value[0].sensorKey, "cpu-thermal");
  EXPECT_DOUBLE_EQ(temps.value[0].temperature, 48.312);
  EXPECT_EQ(temps.value[1].sensorKey, "thermal_zone1") << "no type file: the zone's own name";
  EXPECT_DOUBLE_EQ(temps.value[1].temperature, -5.0);

  // No sensor at all is an error, so the sensors card stays hidden.
  ScratchRoot root;
  // A chip that only has a fan is present but measures no temperature, so it must not turn the
  // result into a success.
  root.write("sys/class/hwmon/hwmon0/name", "fans\n");
  root.write("sys/class/hwmon/hwmon0/fan1_input", "900\n");
  Result<std::vector<TemperatureSensor>> none = LinuxSystemInfo(root.path()).temperatures();
  EXPECT_FALSE(none.ok());
  EXPECT_TRUE(none.value.empty());
}

// Each reader has to report the missing files through its result. The platform name is still
// filled in, because "linux" is the default when os-release gives none.
TEST(LinuxBackend, EmptyRootFailsEveryFileReader) {
  ScratchRoot root;
  LinuxSystemInfo empty(root.path());
  EXPECT_FALSE(empty.hostInfo().ok());
  EXPECT_EQ(empty.hostInfo().value.platform, "linux");
  EXPECT_FALSE(empty.cpuCount(true).ok());
  EXPECT_FALSE(empty.cpuCount(false).ok());
  EXPECT_FALSE(empty.cpuPercent(0ms, true).ok());
  EXPECT_FALSE(empty.loadAvg().ok());
  EXPECT_FALSE(empty.virtualMemory().ok());
  EXPECT_FALSE(empty.swapMemory().ok());
  EXPECT_FALSE(empty.partitions(false).ok());
  EXPECT_FALSE(empty.diskIOCounters().ok());
  EXPECT_FALSE(empty.netIOCounters(true).ok());
  EXPECT_FALSE(empty.temperatures().ok());
}

// The power-supply class: the batteries that have a capacity file, by name; an attribute over
// 64 KiB is none. What the probe makes of the texts is its own test's business.
TEST(LinuxBackend, BatteriesOfThePowerSupplyClass) {
  ScratchRoot root;
  const std::string cls = "sys/class/power_supply/";
  root.write(cls + "BAT2/capacity", "20\n");
  // One byte over the limit, while the capacity of BAT10 below has exactly 64 KiB and is accepted.
  // An oversized attribute reads as empty and does not remove its battery.
  root.write(cls + "BAT2/status", std::string(64 * 1024 + 1, '1'));
  root.write(cls + "BAT2/temp", "305\n");
  root.write(cls + "BAT10/capacity", std::string(64 * 1024, '9'));
  root.write(cls + "BAT10/cycle_count", "12\n");
  // Writing a file below it makes capacity a directory. That is enough for the temperature list
  // but not for the battery list, which needs to read a file.
  root.write(cls + "BAT1/capacity/.keep", "");  // a capacity that is no file: its temp still counts
  root.write(cls + "BAT1/temp", "287\n");
  root.write(cls + "BAT3/status", "Full\n");  // no capacity at all
  // The mains adapter has a capacity too, yet it must stay out of both lists because its name does
  // not begin with BAT.
  root.write(cls + "AC/capacity", "1\n");
  LinuxSystemInfo sys(root.path());

  Result<std::vector<PowerSupplyFiles>> batteries = sys.batteries();
  ASSERT_TRUE(batteries.ok()) << batteries.err->text();
  ASSERT_EQ(batteries.value.size(), 2u);
  EXPECT_EQ(batteries.value[0].capacity.size(), 64u * 1024) << "BAT10 sorts before BAT2";
  EXPECT_EQ(batteries.value[0].cycleCount, "12\n");
  EXPECT_EQ(batteries.value[0].status, "");
  EXPECT_EQ(batteries.value[1].capacity, "20\n");
  EXPECT_EQ(batteries.value[1].status, "") << "over 64 KiB";
  EXPECT_EQ(batteries.value[1].energyNow, "");

  Result<std::vector<std::string>> temps = sys.batteryTemperatures();
  ASSERT_TRUE(temps.ok());
  // One entry for each battery with a capacity entry, in text order BAT1, BAT10, BAT2. BAT10 has
  // no temp file and keeps its place with an empty text; BAT3 is missing because it has no
  // capacity at all.
  EXPECT_EQ(temps.value, (std::vector<std::string>{"287\n", "", "305\n"}));

  LinuxSystemInfo none(root.path() + "/nowhere");
  EXPECT_FALSE(none.batteries().ok());
  EXPECT_FALSE(none.batteryTemperatures().ok());
}

// Every file of a tree replaced by random bytes: no crash, and the figures stay in range.
TEST(LinuxBackend, GarbageFilesNeverCrash) {
  const char* files[] = {"proc/sys/kernel/hostname",
                         "etc/os-release",
                         "proc/uptime",
                         "proc/cpuinfo",
                         "sys/devices/system/cpu/online",
                         "proc/stat",
                         "proc/loadavg",
                         "proc/meminfo",
                         "proc/self/mounts",
                         "proc/diskstats",
                         "sys/block/sda/size",
                         "proc/net/dev",
                         "sys/class/hwmon/hwmon0/name",
                         "sys/class/hwmon/hwmon0/temp1_input",
                         "sys/class/hwmon/hwmon0/temp1_label",
                         "sys/class/thermal/thermal_zone0/temp",
                         "sys/class/dmi/id/sys_vendor",
                         "sys/class/dmi/id/product_name",
                         "proc/device-tree/model",
                         "proc/pressure/memory",
                         "proc/net/route",
                         "proc/net/ipv6_route",
                         "sys/block/sda/removable",
                         "sys/block/sda/sda1/partition",
                         "sys/class/power_supply/BAT0/capacity",
                         "sys/class/power_supply/BAT0/status",
                         "sys/class/power_supply/BAT0/temp"};
  // The fixed seed makes every run write the same bytes, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    ScratchRoot root;
    for (const char* f : files) {
      std::string bytes;
      // Lengths run from 0 to 1999, so empty files can occur too.
      std::size_t len = rng() % 2000;
      for (std::size_t i = 0; i < len; ++i) bytes.push_back(static_cast<char>(rng() & 0xff));
      root.write(f, bytes);
    }
    LinuxSystemInfo s(root.path());
    // Most results are dropped, since random input may rightly give an error or a value. These
    // calls only have to return.
    s.hostInfo();
    s.cpuCount(true);
    s.cpuCount(false);
    for (double p : s.cpuPercent(0ms, true).value) EXPECT_TRUE(p >= 0 && p <= 100);
    s.loadAvg();
    Result<VirtualMemory> vm = s.virtualMemory();
    // The percentage is checked without asking ok(), because a failed reading must leave it in
    // range as well.
    EXPECT_TRUE(vm.value.usedPercent >= 0 && vm.value.usedPercent <= 100);
    s.swapMemory();
    s.partitions(false);
    s.partitions(true);
    s.diskIOCounters();
    s.netIOCounters(true);
    s.netIOCounters(false);
    s.temperatures();
    s.machineDescription();
    Result<MemoryStall> stall = s.memoryStall();
    if (stall.ok()) {
      EXPECT_TRUE(stall.value.some >= 0 && stall.value.full <= 100);
    }
    s.defaultRoutes();
    s.externalDisk("/dev/sda1");
    // The tree has only BAT0, so more than one entry would mean that one battery was listed twice.
    EXPECT_LE(s.batteries().value.size(), 1u);
    EXPECT_LE(s.batteryTemperatures().value.size(), 1u);
  }
}

TEST(LinuxBackend, UsageOfARealDirectory) {
  ScratchRoot root;
  // Without a root argument the backend works on the running system, so the test can only check
  // how the figures relate to each other.
  LinuxSystemInfo live;
  Result<DiskUsage> u = live.usage(root.path());
  ASSERT_TRUE(u.ok()) << u.err->text();
  EXPECT_EQ(u.value.path, root.path());
  EXPECT_GT(u.value.total, 0u);
  EXPECT_LE(u.value.used, u.value.total);
  EXPECT_LE(u.value.free, u.value.total);
  EXPECT_GE(u.value.usedPercent, 0.0);
  EXPECT_LE(u.value.usedPercent, 100.0);
  // The percentage is taken over used plus free, which may be less than the total where blocks are
  // reserved. The condition avoids dividing zero by zero.
  if (u.value.used + u.value.free > 0) {
    EXPECT_DOUBLE_EQ(u.value.usedPercent,
                     static_cast<double>(u.value.used) / static_cast<double>(u.value.used + u.value.free) * 100.0);
  }

  Result<DiskUsage> missing = live.usage(root.path() + "/not-there");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.err->text().find("no such file or directory"), std::string::npos) << missing.err->text();
}

TEST(LinuxBackend, TopProcessesFromProcStat) {
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  const double memTotal = 16318464.0 * 1024;
  LinuxSystemInfo desktop(fixture("desktop"));
  // Holds the readings of the last call and is both read and replaced by topProcesses. It starts
  // empty, so there is nothing to compare with and the shares cover each process's whole life.
  ProcessSample previous;
  Result<std::vector<ProcessUsage>> top = desktop.topProcesses(previous, 5);
  ASSERT_TRUE(top.ok()) << top.err->text();
  // The first call gives lifetime shares: 150 s of CPU in the 100 s since pid 42 started.
  ASSERT_EQ(top.value.size(), 3u) << "12ab is no pid, 77 is a file";
  // The name itself contains a closing parenthesis and a number. It ends at the last closing
  // parenthesis of the line, and its control characters come back unchanged.
  EXPECT_EQ(top.value[0].name, "evil) 1 (x \x1b]0;owned\x07\x1b[2J");
  EXPECT_NEAR(top.value[0].cpu, 150, 1e-9);
  EXPECT_NEAR(top.value[0].memory, 2560 * page / memTotal * 100, 1e-9);
  EXPECT_EQ(top.value[1].name, "systemd");
  // This process started 1 second after boot and used 12.34 seconds of CPU since, so the divisor
  // is the uptime less that second.
  EXPECT_NEAR(top.value[1].cpu, 12.34 / (12345.67 - 1) * 100, 1e-9);
  EXPECT_EQ(top.value[2].name, "bash");
  // Times are nanoseconds since boot, taken from the uptime of 12345.67 seconds. Pid 42 started
  // 100 seconds before that, at 12245.67.
  EXPECT_EQ(previous.takenAt, 12345670000000u);
  ASSERT_EQ(previous.procs.size(), 3u);
  EXPECT_EQ(previous.procs[1].pid, 42);
  EXPECT_EQ(previous.procs[1].cpuTime, 150000000000u);
  EXPECT_EQ(previous.procs[1].startTime, 12245670000000u);

  EXPECT_EQ(desktop.topProcesses(previous, 1).value.size(), 1u);
  EXPECT_FALSE(LinuxSystemInfo(fixture("no-such-case")).topProcesses(previous, 5).ok());
}

TEST(LinuxBackend, TopProcessesSinceThePreviousCall) {
  // Builds a stat line with the CPU ticks in the user time field, the start in ticks after boot,
  // and 10 resident pages.
  auto stat = [](int pid, const std::string& name, int cpuTicks, int startTicks) {
    return std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(cpuTicks) +
           " 0 0 0 20 0 1 0 " + std::to_string(startTicks) + " 1000 10\n";
  };
  ScratchRoot root;
  root.write("proc/meminfo", "MemTotal: 1000 kB\n");
  root.write("proc/uptime", "100.00 50.00\n");
  root.write("proc/10/stat", stat(10, "busy", 1000, 100));
  root.write("proc/11/stat", stat(11, "leaves", 500, 200));
  // The line breaks off inside the name, so this process is skipped and the call still succeeds
  // with the other two.
  root.write("proc/13/stat", "13 (garbage");
  LinuxSystemInfo machine(root.path());
  ProcessSample previous;
  ASSERT_TRUE(machine.topProcesses(previous, 5).ok());
  ASSERT_EQ(previous.procs.size(), 2u);

  // Two seconds later: busy used one of them, leaves is gone, new started a second ago, and
  // 14 is listed but has no stat file, as when a process exits between listing and reading.
  root.write("proc/uptime", "102.00 50.00\n");
  // 100 ticks more are one second of CPU in the two seconds between the calls, hence 50 percent.
  root.write("proc/10/stat", stat(10, "busy", 1100, 100));
  std::system(("rm -rf '" + root.path() + "/proc/11'").c_str());
  // Started at 101 seconds with half a second used. The share is taken over the full two seconds
  // between the calls and gives 25 percent; over its own one second of life it would be 50.
  root.write("proc/12/stat", stat(12, "new", 50, 10100));
  ::mkdir((root.path() + "/proc/14").c_str(), 0755);
  Result<std::vector<ProcessUsage>> top = machine.topProcesses(previous, 5);
  ASSERT_TRUE(top.ok()) << top.err->text();
  ASSERT_EQ(top.value.size(), 2u);
  EXPECT_EQ(top.value[0].name, "busy");
  EXPECT_NEAR(top.value[0].cpu, 50, 1e-9);
  EXPECT_EQ(top.value[1].name, "new");
  EXPECT_NEAR(top.value[1].cpu, 25, 1e-9);
  ASSERT_EQ(previous.procs.size(), 2u) << "only this call's processes are kept";
  EXPECT_EQ(previous.procs[0].pid, 10);
  EXPECT_EQ(previous.procs[1].pid, 12);
}

// The host count's listing of proc serves the process list that follows within half a second,
// once; a process started in between shows from the next listing on.
TEST(LinuxBackend, TheProcessListReusesTheHostCountsListingOnce) {
  auto stat = [](int pid) {
    return std::to_string(pid) + " (p" + std::to_string(pid) +
           ") S 1 1 1 0 -1 0 0 0 0 0 10 0 0 0 20 0 1 0 100 1000 10\n";
  };
  ScratchRoot root;
  root.write("proc/meminfo", "MemTotal: 1000 kB\n");
  root.write("proc/uptime", "100.00 50.00\n");
  root.write("proc/10/stat", stat(10));
  LinuxSystemInfo machine(root.path());
  // The test moves this clock by hand. The lambda holds a reference, so adding to now is what the
  // backend sees as time passing.
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  machine.setSteadyClock([&now] { return now; });
  // Every call starts with an empty sample and sorts the names, so neither earlier calls nor the
  // order by CPU share affect the comparison.
  auto listed = [&machine] {
    ProcessSample previous;
    Result<std::vector<ProcessUsage>> top = machine.topProcesses(previous, 10);
    std::vector<std::string> names;
    for (const ProcessUsage& p : top.value) names.push_back(p.name);
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::string>;

  EXPECT_EQ(machine.hostInfo().value.procs, 1u);
  root.write("proc/11/stat", stat(11));
  // Exactly half a second is still within the limit; the 501 ms further down are just outside it.
  now += 500ms;
  EXPECT_EQ(listed(), (Names{"p10"})) << "the host count's listing";
  EXPECT_EQ(listed(), (Names{"p10", "p11"})) << "that listing is used once";

  EXPECT_EQ(machine.hostInfo().value.procs, 2u);
  root.write("proc/12/stat", stat(12));
  now += 501ms;
  EXPECT_EQ(listed(), (Names{"p10", "p11", "p12"})) << "a listing older than half a second";

  // A process gone since the listing is skipped.
  root.write("proc/13/stat", stat(13));
  // The clock does not move after this count, so the next list works from a listing that still has
  // 13, although its directory is removed before the stat files are read.
  EXPECT_EQ(machine.hostInfo().value.procs, 4u);
  std::system(("rm -rf '" + root.path() + "/proc/13'").c_str());
  EXPECT_EQ(listed(), (Names{"p10", "p11", "p12"}));
}

// A kernel thread is measured by its schedstat run time once its stat has been read; its name
// is read again when it is listed. Without the scheduler's statistics ("0 0 0" for our own
// process) the stat file serves, as for every other process.
TEST(LinuxBackend, KernelThreadsRunTimeFromSchedstat) {
  // The flags word is the field that tells a kernel thread from an ordinary process. The last
  // number, the resident pages, is 0, so the memory share is 0 as well.
  auto stat = [](int pid, const std::string& name, unsigned long flags, int cpuTicks) {
    return std::to_string(pid) + " (" + name + ") S 2 0 0 0 -1 " + std::to_string(flags) + " 0 0 0 0 " +
           std::to_string(cpuTicks) + " 0 0 0 20 0 1 0 10 0 0\n";
  };
  constexpr unsigned long kKernelThread = 0x00200040;
  for (const bool schedstatWorks : {true, false}) {
    SCOPED_TRACE(schedstatWorks ? "with schedstat" : "schedstat reads 0 0 0");
    ScratchRoot root;
    root.write("proc/self/schedstat", schedstatWorks ? "5000 0 1\n" : "0 0 0\n");
    root.write("proc/meminfo", "MemTotal: 1000 kB\n");
    root.write("proc/uptime", "100.00 50.00\n");
    root.write("proc/7/stat", stat(7, "kworker/0:1-events", kKernelThread, 100));
    // One second in nanoseconds, the same as the 100 ticks in the stat file, so both sources start
    // from the same figure.
    root.write("proc/7/schedstat", "1000000000 0 0\n");
    root.write("proc/10/stat", stat(10, "bash", 0x400000, 100));
    LinuxSystemInfo machine(root.path());
    ProcessSample previous;
    Result<std::vector<ProcessUsage>> top = machine.topProcesses(previous, 5);
    ASSERT_TRUE(top.ok()) << top.err->text();
    ASSERT_EQ(top.value.size(), 2u);

    // Two seconds later the schedstat says 1.5 s more, the stat nothing more; the worker has
    // moved to another queue.
    root.write("proc/uptime", "102.00 50.00\n");
    root.write("proc/7/schedstat", "2500000000 0 0\n");
    // The ticks stay at 100, so the source used can be told from the result: 1.5 of 2 seconds is
    // 75 percent by schedstat and 0 by stat.
    root.write("proc/7/stat", stat(7, "kworker/0:1-mm_percpu_wq", kKernelThread, 100));
    top = machine.topProcesses(previous, 5);
    ASSERT_TRUE(top.ok()) << top.err->text();
    ASSERT_EQ(top.value.size(), 2u);
    // The order is not fixed: without schedstat both processes have a share of 0, so the worker is
    // found by its name.
    const ProcessUsage& worker = top.value[0].name.rfind("kworker", 0) == 0 ? top.value[0] : top.value[1];
    EXPECT_EQ(worker.name, "kworker/0:1-mm_percpu_wq");
    EXPECT_NEAR(worker.cpu, schedstatWorks ? 75 : 0, 1e-9);
    EXPECT_EQ(worker.memory, 0);
  }
}

TEST(LinuxBackend, TopProcessesKeepsOneFilePerProcessAndClosesThemAll) {
  // Listing the directory may hold a descriptor open itself, but each count includes it equally,
  // so the differences are right.
  auto openDescriptors = [] {
    Result<std::vector<std::string>> fds = procfs::listDirectory("/proc/self/fd");
    return fds.ok() ? fds.value.size() : 0;
  };
  const std::size_t before = openDescriptors();
  {
    LinuxSystemInfo desktop(fixture("desktop"));
    ProcessSample previous;
    // Repeated calls must reuse the open files; opening them anew without closing would leave nine
    // after three calls.
    for (int call = 0; call < 3; ++call) ASSERT_TRUE(desktop.topProcesses(previous, 5).ok());
    EXPECT_EQ(openDescriptors(), before + 3) << "the stat files of 1, 42 and 1234, nothing more";
  }
  // The backend has gone out of scope here, and its destructor must have closed the files it kept.
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace dorvik::sysinfo
#endif
