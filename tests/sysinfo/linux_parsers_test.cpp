// The pure readers of /proc and /sys text, built and run everywhere.
#include "platform/sysinfo/linux/parsers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace dorvik::sysinfo::procfs {
namespace {

// The whole text must be one number that fits, or the answer is nullopt. Nothing is clamped here,
// unlike the sums and unit conversions tested further down, which saturate.
TEST(LinuxNumbers, ParseStrictlyAndRefuseWhatDoesNotFit) {
  EXPECT_EQ(parseU64("0"), 0u);
  EXPECT_EQ(parseU64("18446744073709551615"), UINT64_MAX);
  // One above UINT64_MAX, so a parser that let the last step wrap would answer 0 and look like a
  // good reading.
  EXPECT_EQ(parseU64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parseU64("99999999999999999999999"), std::nullopt);
  // Blanks on either side are refused too, so a caller has to cut out the field and its line end
  // before asking.
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1a", "0x10"}) EXPECT_EQ(parseU64(bad), std::nullopt) << bad;

  EXPECT_EQ(parseI64("-5000"), -5000);
  // The magnitude of INT64_MIN is one more than INT64_MAX can hold, so reading the digits as a
  // positive int64 and negating afterwards would fail here. The next line has the same digits
  // without the sign, which is out of range.
  EXPECT_EQ(parseI64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseI64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseI64("-"), std::nullopt);

  // These compare exactly, not nearly: the parser must reach the same double as the compiler does
  // for the literal.
  EXPECT_EQ(parseDecimal("0.52"), 0.52);
  EXPECT_EQ(parseDecimal("12345.67"), 12345.67);
  EXPECT_EQ(parseDecimal("-1.5"), -1.5);
  EXPECT_EQ(parseDecimal("3"), 3.0);
  EXPECT_EQ(parseDecimal(".5"), 0.5);
  EXPECT_EQ(parseDecimal("1e3"), 1000.0);
  // "nan" and "inf" are spellings that strtod and its kin accept, so they need refusing on
  // purpose; otherwise a non-finite figure could spread into averages and shares. "1e99999" has
  // the right form but is beyond the range of a double.
  for (const char* bad : {"", ".", "-", "1.2.3", "1,5", "nan", "inf", "1e", "1e99999", "12 "}) {
    EXPECT_EQ(parseDecimal(bad), std::nullopt) << bad;
  }
}

TEST(LinuxHostParsers, OsReleaseUptimeHostname) {
  // The key has to match as a whole from the start of its line. A looser search for "ID=" would
  // also hit VERSION_ID and the commented line, and a mere prefix match would take ID_LIKE and
  // answer "debian".
  OsRelease os = parseOsRelease("NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n# ID=commented\nID=ubuntu\nID_LIKE=debian\n");
  EXPECT_EQ(os.id, "ubuntu");
  EXPECT_EQ(os.versionId, "22.04");
  // Single quotes are stripped like double ones, and the escaped quote in the file's text a\"b
  // comes back as a plain quote. A line without "=" and one with an empty key are passed over and
  // do not spoil the fields that were read.
  os = parseOsRelease("ID='arch'\nVERSION_ID=\"a\\\"b\"\nBROKEN\n=x\n");
  EXPECT_EQ(os.id, "arch");
  EXPECT_EQ(os.versionId, "a\"b");
  EXPECT_EQ(parseOsRelease("").id, "");

  // The fraction is cut off, not rounded: 12345.99 gives 12345. parseUptimeNanos is the reader
  // that keeps it.
  EXPECT_EQ(parseUptime("12345.99 54321.00\n").value, 12345u);
  EXPECT_EQ(parseUptime("7\n").value, 7u);
  // 1e30 seconds is a valid decimal but does not fit 64 bits. Converting such a double to an
  // integer is undefined in C++, so the limit has to be applied before the cast.
  EXPECT_EQ(parseUptime("1e30 0").value, UINT64_MAX);
  for (const char* bad : {"", "\n", "abc 1", "-5 1"}) EXPECT_FALSE(parseUptime(bad).ok()) << bad;

  EXPECT_EQ(parseHostname("  box\n"), "box");
  EXPECT_EQ(parseHostname("box\nsecond line\n"), "box");
  EXPECT_EQ(parseHostname(""), "");

  // Processes appear in /proc as directories named by their number, next to entries such as
  // "self". Every character must be a digit, or "12ab" would count as a process.
  EXPECT_TRUE(isProcessDirName("1"));
  EXPECT_TRUE(isProcessDirName("4194304"));
  for (const char* bad : {"", "self", "12ab", "-1", "thread-self"}) EXPECT_FALSE(isProcessDirName(bad)) << bad;
}

TEST(LinuxCpuParsers, CpuinfoCounts) {
  std::string twoSocketsHyperthreaded;
  for (int i = 0; i < 8; ++i) {
    // With i from 0 to 7, i / 4 puts four entries on each of the sockets 0 and 1, and i % 2
    // alternates the cores 0 and 1. That makes four distinct pairs, (0,0), (0,1), (1,0) and (1,1),
    // each shared by two logical CPUs. Counting core ids alone would give 2.
    twoSocketsHyperthreaded += "processor\t: " + std::to_string(i) + "\nphysical id\t: " + std::to_string(i / 4) +
                               "\ncore id\t\t: " + std::to_string(i % 2) + "\n\n";
  }
  CpuInfoCounts c = parseCpuInfo(twoSocketsHyperthreaded);
  EXPECT_EQ(c.logical, 8);
  EXPECT_EQ(c.physicalCores, 4) << "core ids repeat across sockets";

  // Entries without the id lines still count as logical CPUs, but the physical count is 0, which
  // means "not told" and not "no cores". A caller needs another source or a fallback for it.
  c = parseCpuInfo("processor : 0\nFeatures : fp\n\nprocessor : 1\n\nHardware : BCM2835\n");
  EXPECT_EQ(c.logical, 2);
  EXPECT_EQ(c.physicalCores, 0);

  // The core id of one entry never pairs with the physical id of the next.
  c = parseCpuInfo("processor : 0\ncore id : 0\n\nprocessor : 1\nphysical id : 0\n");
  // Neither entry has both ids, so there is no pair to count. Carrying the core id over the blank
  // line would have made one up.
  EXPECT_EQ(c.physicalCores, 0);

  EXPECT_EQ(parseCpuInfo("").logical, 0);
  // The key before the colon must be exactly "processor". Here the keys are "processors" and
  // "processor 0", so neither line is an entry.
  EXPECT_EQ(parseCpuInfo("processors : 4\nprocessor 0: version = FF\n").logical, 0);
}

TEST(LinuxCpuParsers, CpuLists) {
  struct Case {
    const char* text;
    int count;
  } cases[] = {
      {"0\n", 1}, {"0-3\n", 4}, {"0-3,5,7-8\n", 7}, {"0-0", 1},  {"", 0},
      {"3-1", 0}, {"0-", 0},    {"a-b", 0},         {"0,,1", 0}, {"0-18446744073709551615", 0},
  };
  // In "0-3,5,7-8" the parts give 4 + 1 + 2 = 7. One bad part makes the whole list 0, as "0,,1"
  // shows, so a half-read list is not mistaken for a smaller machine. The last case spans 2^64
  // numbers, a count that would itself wrap if it were computed as end - start + 1.
  for (const Case& c : cases) EXPECT_EQ(countCpuList(c.text), c.count) << c.text;
}

// Builds one reading for the tests below. The columns without a parameter keep their defaults, so
// two readings made here differ in these four alone.
CpuTimes times(const char* name, std::uint64_t user, std::uint64_t system, std::uint64_t idle,
               std::uint64_t iowait = 0) {
  CpuTimes t;
  t.name = name;
  t.user = user;
  t.system = system;
  t.idle = idle;
  t.iowait = iowait;
  return t;
}

TEST(LinuxCpuParsers, ProcStatLines) {
  std::vector<CpuTimes> lines = parseProcStat(
      "cpu  10 1 2 30 4 5 6 7 8 9\n"
      "cpu0 1 2 3 4 5 6 7 8\n"
      "cpu1 1 2 3 4\n"            // an old kernel: four columns
      "cpu2 1 2 3\n"              // truncated
      "cpuX 1 2 3 4\n"            // not a CPU
      "cpu3 1 -2 3 4\n"           // not counters
      "cpufreq 1 2 3 4\n"
      "intr 1 2 3\n"
      "cpu4 18446744073709551615 18446744073709551615 1 1");
  // The lines kept are cpu, cpu0, cpu1 and cpu4. A bad line is dropped by itself and reading goes
  // on after it; the last one counts although no newline ends it.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].name, "cpu");
  EXPECT_EQ(lines[0].steal, 7u);
  // That is 65: the first eight columns. The kernel adds guest time to user and nice as well, so
  // adding the last two columns, 8 and 9, would count it twice.
  EXPECT_EQ(totalTicks(lines[0]), 10u + 1 + 2 + 30 + 4 + 5 + 6 + 7) << "guest is already inside user";
  // Idle 30 plus iowait 4: a CPU waiting for a disk is free to run something else.
  EXPECT_EQ(idleTicks(lines[0]), 34u);
  EXPECT_EQ(lines[2].name, "cpu1");
  EXPECT_EQ(lines[2].idle, 4u);
  // Columns that the short line does not have read as 0, so old and new formats go through the
  // same sums.
  EXPECT_EQ(lines[2].iowait, 0u);
  EXPECT_EQ(lines[3].name, "cpu4");
  EXPECT_EQ(totalTicks(lines[3]), UINT64_MAX) << "saturates instead of wrapping";
}

// The counters of /proc/stat only have meaning as differences, and some of them can step back
// between two readings. Whatever they do, the answer has to stay between 0 and 100.
TEST(LinuxCpuParsers, BusyPercentBetweenTwoReadings) {
  struct Case {
    const char* what;
    CpuTimes before, after;
    double percent;
  } cases[] = {
      {"a quarter busy", times("cpu0", 100, 100, 800), times("cpu0", 120, 130, 950), 25.0},
      {"iowait counts as idle", times("cpu0", 0, 0, 0, 0), times("cpu0", 50, 0, 25, 25), 50.0},
      {"fully busy", times("cpu0", 0, 0, 10), times("cpu0", 100, 0, 10), 100.0},
      {"no time passed", times("cpu0", 5, 5, 5), times("cpu0", 5, 5, 5), 0.0},
      {"total went backwards", times("cpu0", 100, 100, 800), times("cpu0", 10, 10, 80), 0.0},
      {"busy went backwards", times("cpu0", 100, 100, 800), times("cpu0", 50, 50, 1000), 0.0},
      {"idle went backwards: at most 100", times("cpu0", 0, 0, 100, 50), times("cpu0", 100, 0, 60, 0), 100.0},
  };
  // In the first case the total goes from 1000 to 1200 and idle from 800 to 950, so 50 of 200
  // ticks were busy: 25 %. In the last one the total grows by 10 only, since idle and iowait fell
  // from 150 to 60 while user rose by 100; 100 of 10 would be 1000 %, hence the cap.
  for (const Case& c : cases) {
    double p = busyPercent(c.before, c.after);
    EXPECT_DOUBLE_EQ(p, c.percent) << c.what;
    // "No time passed" would be 0 / 0 without a check for an equal total.
    EXPECT_FALSE(std::isnan(p)) << c.what;
  }
}

TEST(LinuxCpuParsers, PerCpuMatchesByNameInTheLaterOrder) {
  // The two lists differ in order and length, as CPUs may come online between readings. Pairing by
  // position would set cpu0 against cpu1.
  std::vector<CpuTimes> before = {times("cpu", 0, 0, 0), times("cpu0", 0, 0, 100), times("cpu1", 0, 0, 100)};
  std::vector<CpuTimes> after = {times("cpu", 50, 0, 150), times("cpu1", 100, 0, 100), times("cpu0", 10, 0, 190),
                                 times("cpu2", 5, 5, 5)};
  std::vector<double> p = perCpuBusy(before, after);
  // Three, not four: the "cpu" line of the sums belongs to overallBusy and has no share of its own
  // here.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_DOUBLE_EQ(p[0], 100.0);  // cpu1
  // cpu0 went from 100 to 200 ticks in total, 10 of them busy.
  EXPECT_DOUBLE_EQ(p[1], 10.0);   // cpu0
  EXPECT_DOUBLE_EQ(p[2], 0.0);    // cpu2 came online in between
  // The sums went from 0 to 200 ticks with 150 of them idle, so 50 of 200.
  EXPECT_EQ(overallBusy(before, after), 25.0);
  // Without an earlier reading the overall share is unknown, which is told apart from a machine
  // that was 0 % busy.
  EXPECT_EQ(overallBusy({}, after), std::nullopt);
  EXPECT_TRUE(perCpuBusy(before, {}).empty());
}

TEST(LinuxCpuParsers, ModeTimesInSecondsPerNumberedCpu) {
  const std::vector<CpuTimes> lines = parseProcStat(
      "cpu  200 10 20 300 4 5 6 7\n"
      "cpu0 100 5 10 150 2 3 4 5\n"
      "cpu12 250 0 0 50\n");
  // The second argument is the number of ticks in a second: at 100, the 5 ticks of nice time on
  // cpu0 are 0.05 s.
  const std::vector<CPUModeTimes> times = cpuModeTimes(lines, 100);
  ASSERT_EQ(times.size(), 2u) << "the line of the sums is no CPU";
  EXPECT_EQ(times[0].cpu, 0);
  EXPECT_DOUBLE_EQ(times[0].user, 1.0);
  EXPECT_DOUBLE_EQ(times[0].nice, 0.05);
  EXPECT_DOUBLE_EQ(times[0].idle, 1.5);
  EXPECT_DOUBLE_EQ(times[0].iowait, 0.02);
  EXPECT_DOUBLE_EQ(times[0].steal, 0.05);
  EXPECT_TRUE(times[0].kernelModes);
  // The number comes from the name, not from the position in the list, so gaps left by offline
  // CPUs do not shift the others.
  EXPECT_EQ(times[1].cpu, 12);
  EXPECT_DOUBLE_EQ(times[1].user, 2.5);
  // A tick rate of 0 would divide by zero; the answer is an empty list instead.
  EXPECT_TRUE(cpuModeTimes(lines, 0).empty());

  // The key may stand anywhere in the file. A "btime" with no number, or with text after it, is no
  // boot time and must not come back as 0, which would read as 1970.
  EXPECT_EQ(parseBootTime("cpu 1 2 3 4\nintr 5\nbtime 1766300000\nprocesses 9\n"), 1766300000u);
  EXPECT_EQ(parseBootTime("btime\nbtime x\n"), std::nullopt);
}

TEST(LinuxCpuParsers, LoadAverages) {
  // The columns after the third, running tasks and last pid, are not loads and are left unread. A
  // negative load, below, is refused even though it is a valid decimal.
  Result<LoadAvg> avg = parseLoadAvg("0.52 1.58 10.59 1/467 12345\n");
  ASSERT_TRUE(avg.ok());
  EXPECT_DOUBLE_EQ(avg.value.load1, 0.52);
  EXPECT_DOUBLE_EQ(avg.value.load5, 1.58);
  EXPECT_DOUBLE_EQ(avg.value.load15, 10.59);
  for (const char* bad : {"", "0.1 0.2", "0.1 x 0.3 1/2 3", "-1 0 0"}) EXPECT_FALSE(parseLoadAvg(bad).ok()) << bad;
}

TEST(LinuxMemoryParsers, UsedIsTotalLessAvailable) {
  Meminfo info = parseMeminfo(
      "MemTotal:  1000 kB\nMemFree: 100 kB\nMemAvailable: 750 kB\nBuffers: 50 kB\nCached: 100 kB\n"
      "HugePages_Total: 7\nSwapTotal: 400 kB\nSwapFree: 100 kB\nJunk\nBad: x kB\nMemTotal: 1 kB\n");
  // The kernel's "kB" here means 1024 bytes, so values are scaled once, while parsing, and the
  // functions that take a Meminfo work in bytes.
  EXPECT_EQ(info.at("MemTotal"), 1000u * 1024) << "the first of a repeated key counts";
  EXPECT_EQ(info.at("HugePages_Total"), 7u) << "no unit: taken as it is";
  // A value that is not a number leaves its key out altogether, so the lookup finds it missing and
  // not zero.
  EXPECT_EQ(info.count("Bad"), 0u);

  Result<VirtualMemory> vm = virtualMemoryFrom(info);
  ASSERT_TRUE(vm.ok());
  EXPECT_EQ(vm.value.total, 1000u * 1024);
  // 1000 - 750, from MemAvailable. The older formula would take 100 + 50 + 100 = 250 as available
  // and report 75 % used, since it misses other memory that can be reclaimed.
  EXPECT_EQ(vm.value.used, 250u * 1024);
  EXPECT_DOUBLE_EQ(vm.value.usedPercent, 25.0);

  Result<SwapMemory> swap = swapMemoryFrom(info);
  ASSERT_TRUE(swap.ok());
  EXPECT_EQ(swap.value.total, 400u * 1024);
  // 400 - 100 kB, and 300 of 400 is the 75 % below.
  EXPECT_EQ(swap.value.used, 300u * 1024);
  EXPECT_EQ(swap.value.free, 100u * 1024);
  EXPECT_DOUBLE_EQ(swap.value.usedPercent, 75.0);
}

TEST(LinuxMemoryParsers, OddMeminfoContents) {
  // Before MemAvailable existed: free + buffers + cached.
  Result<VirtualMemory> old =
      virtualMemoryFrom(parseMeminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 350 kB\n"));
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(old.value.used, 500u * 1024);
  EXPECT_DOUBLE_EQ(old.value.usedPercent, 50.0);

  // More available than total (a broken kernel or file): nothing used, never a wrap.
  Result<VirtualMemory> odd = virtualMemoryFrom(parseMeminfo("MemTotal: 10 kB\nMemAvailable: 20 kB\n"));
  EXPECT_EQ(odd.value.used, 0u);

  // A huge value saturates instead of wrapping.
  Meminfo huge = parseMeminfo("MemTotal: 18446744073709551615 kB\nMemAvailable: 0 kB\n");
  EXPECT_EQ(huge.at("MemTotal"), UINT64_MAX);

  // With the total missing or zero there is nothing to take a share of, so the result is an error
  // and not 0 %.
  EXPECT_FALSE(virtualMemoryFrom(parseMeminfo("")).ok());
  EXPECT_FALSE(virtualMemoryFrom(parseMeminfo("MemTotal: 0 kB\n")).ok());
  // A missing SwapTotal is an error, but a SwapTotal of 0, tested next, is an ordinary machine
  // without swap: it succeeds, and its 0 / 0 is answered with 0 %.
  EXPECT_FALSE(swapMemoryFrom(parseMeminfo("MemTotal: 10 kB\n")).ok());

  Result<SwapMemory> noSwap = swapMemoryFrom(parseMeminfo("SwapTotal: 0 kB\nSwapFree: 0 kB\n"));
  ASSERT_TRUE(noSwap.ok());
  EXPECT_EQ(noSwap.value.usedPercent, 0.0);
  // Free beyond the total counts as nothing used; 10 - 50 in unsigned arithmetic would be a huge
  // number.
  Result<SwapMemory> moreFree = swapMemoryFrom(parseMeminfo("SwapTotal: 10 kB\nSwapFree: 50 kB\n"));
  EXPECT_EQ(moreFree.value.used, 0u);
}

// Blanks separate the fields of the mount table, so the kernel writes a blank within a path as a
// backslash and three octal digits.
TEST(LinuxMountParsers, EscapesAreDecoded) {
  struct Case {
    const char* field;
    std::string decoded;
  } cases[] = {
      {"/media/My\\040Passport", "/media/My Passport"},
      {"a\\011b\\012c\\134d", "a\tb\nc\\d"},
      {"trailing\\04", "trailing\\04"},
      {"\\", "\\"},
      {"\\999", "\\999"},
      {"\\400", "\\400"},
      {"plain", "plain"},
  };
  // \040 is 4 * 8 = 32, a blank, and \134 is 64 + 24 + 4 = 92, the backslash itself. What is no
  // complete escape stays as it stands: \04 is a digit short, 9 is not octal, and \400 would be
  // 256, more than a byte holds.
  for (const Case& c : cases) EXPECT_EQ(decodeMountField(c.field), c.decoded) << c.field;
}

// Neither column decides alone. A type such as tmpfs, 9p or ceph rules a mount out even with a
// /dev path, and a loop device is ruled out despite its path. zfs is let in without a /dev path,
// since its device column names a pool and dataset. fuseblk is FUSE on a real block device and
// counts, plain fuse does not. An empty device is refused for any type listed here, zfs included.
TEST(LinuxMountParsers, RealDevicesOnly) {
  struct Case {
    const char* device;
    const char* fstype;
    bool physical;
  } cases[] = {
      {"/dev/nvme0n1p2", "ext4", true},
      {"/dev/mapper/vg-home", "xfs", true},
      {"/dev/sdb1", "fuseblk", true},
      {"rpool/ROOT/debian", "zfs", true},
      {"/dev/root", "ext4", true},
      {"/dev/loop3", "squashfs", false},
      {"proc", "proc", false},
      {"tmpfs", "tmpfs", false},
      {"/dev/sda1", "tmpfs", false},
      {"overlay", "overlay", false},
      {"none", "overlay", false},
      {"cgroup2", "cgroup2", false},
      {"server:/export", "nfs", false},
      {"/export", "nfs4", false},
      {"//srv/share", "cifs", false},
      {"//srv/share", "smb3", false},
      {"/dev/vdb", "9p", false},
      {"me@host:/", "fuse.sshfs", false},
      {"/dev/fuse", "fuse.portal", false},
      {"/dev/fuse", "fuse", false},
      {"/dev/sda1", "ceph", false},
      {"systemd-1", "autofs", false},
      {"", "ext4", false},
      {"", "zfs", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPhysicalMount(MountEntry{c.device, "/m", c.fstype}), c.physical) << c.device << " " << c.fstype;
  }
}

TEST(LinuxMountParsers, MountTableLines) {
  std::vector<MountEntry> m = parseMounts(
      "/dev/sda1 / ext4 rw 0 0\n"
      "short line\n"
      "\n"
      "/dev/sdb1\t/mnt/my\\040disk\txfs\trw\t0\t0\n"
      "/dev/sdc1 /x btrfs");
  // Three fields are enough, as the btrfs line shows, and the two-field line and the blank one are
  // skipped. Tabs separate as well as blanks do.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[1].device, "/dev/sdb1");
  // The line has to be split before its escapes are decoded; the other way round, the blank in "my
  // disk" would start a new field and "disk" would become the type.
  EXPECT_EQ(m[1].mountpoint, "/mnt/my disk");
  EXPECT_EQ(m[1].fstype, "xfs");
  EXPECT_EQ(m[2].mountpoint, "/x");
}

TEST(LinuxDiskParsers, DiskstatsFormats) {
  // The number of columns selects the format: four counters after the name are the old partition
  // form, eleven or more the full one, whose further columns are ignored. Five fit neither, so
  // that line is dropped and not guessed at.
  std::vector<DiskStatLine> lines = parseDiskstats(
      "   8       0 sda 2000 5 40000 10 1000 6 30000 20 0 30 40 0 0 0 0 0 0 0\n"
      "   8       1 sda1 100 200 300 400\n"             // the old partition format
      "   8       2 sda2 1 2 3 4 5\n"                   // neither format
      "   x       0 bad 1 2 3 4 5 6 7 8 9 10 11\n"
      "   8      16 sdb 1 2 x 4 5 6 7 8 9 10 11\n"
      " 179       0 mmcblk0 5 0 10 0 2 0 4 0 0 0 0\n");  // 14 fields: kernels before 4.18
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].name, "sda");
  EXPECT_EQ(lines[0].reads, 2000u);
  // The third counter of the full format. The second, 5, counts merged requests and is skipped, as
  // is the 6 on the writing side.
  EXPECT_EQ(lines[0].sectorsRead, 40000u);
  EXPECT_EQ(lines[0].writes, 1000u);
  EXPECT_EQ(lines[0].sectorsWritten, 30000u);
  EXPECT_TRUE(lines[0].timed);
  EXPECT_EQ(lines[0].readMs, 10u);
  EXPECT_EQ(lines[0].writeMs, 20u);
  EXPECT_EQ(lines[0].busyMs, 30u) << "the time with any request in flight, not the weighted time";
  EXPECT_EQ(lines[1].name, "sda1");
  EXPECT_FALSE(lines[1].timed) << "the old partition format counts no time";
  EXPECT_EQ(lines[1].reads, 100u);
  // The old format has no merge counts, so the sectors read are its second counter, not its third.
  EXPECT_EQ(lines[1].sectorsRead, 200u);
  EXPECT_EQ(lines[1].writes, 300u);
  EXPECT_EQ(lines[1].sectorsWritten, 400u);
  EXPECT_EQ(lines[2].name, "mmcblk0");
  EXPECT_EQ(lines[2].sectorsWritten, 4u);
}

TEST(LinuxDiskParsers, WholeDisksCountOnce) {
  // The fields are name, reads, sectors read, writes and sectors written. The sectors of sda1 and
  // sda2 add up to those of sda, 60 + 40 = 100, and dm-0 repeats those of sda2, so adding them all
  // would count the same traffic several times.
  std::vector<DiskStatLine> lines = {
      {"sda", 1, 100, 2, 200},      {"sda1", 1, 60, 2, 120}, {"sda2", 1, 40, 2, 80},       {"dm-0", 1, 40, 2, 80},
      {"cciss/c0d0", 3, 10, 4, 20}, {"sda", 9, 9, 9, 9},     {"big", 0, UINT64_MAX, 0, 1},
  };
  // The second argument names the whole disks in the spelling of /sys, where "!" stands for the
  // "/" that a file name cannot hold. It has to be turned back to match the diskstats name. A disk
  // without a line, "absent", gets no entry, not one full of zeros.
  auto counters = wholeDiskCounters(lines, {"sda", "cciss!c0d0", "big", "absent"});
  ASSERT_EQ(counters.size(), 3u);
  // The kernel counts in sectors of 512 bytes here, whatever sector size the disk itself has.
  EXPECT_EQ(counters.at("sda").readBytes, 100u * 512);
  EXPECT_EQ(counters.at("sda").writeBytes, 200u * 512);
  EXPECT_EQ(counters.at("sda").readCount, 1u) << "the first line of a name counts";
  EXPECT_EQ(counters.at("cciss/c0d0").name, "cciss/c0d0");
  // UINT64_MAX sectors times 512 saturates. A wrapped product would look like an ordinary small
  // counter.
  EXPECT_EQ(counters.at("big").readBytes, UINT64_MAX);
  // These lines were built without times, and the flag says so. Without it, a busy time of 0 would
  // read as an idle disk.
  EXPECT_FALSE(counters.at("sda").busyTimeKnown);

  DiskStatLine timed{"nvme0n1", 1, 2, 3, 4};
  timed.readMs = 1500;
  timed.writeMs = 250;
  timed.busyMs = UINT64_MAX;
  timed.timed = true;
  // Copied by value on purpose: the map is a temporary that is gone at the end of this statement,
  // and a reference into it would dangle.
  const DiskIOCounters nvme = wholeDiskCounters({timed}, {"nvme0n1"}).at("nvme0n1");
  EXPECT_EQ(nvme.readTimeNs, 1'500'000'000u);
  EXPECT_EQ(nvme.writeTimeNs, 250'000'000u);
  EXPECT_EQ(nvme.busyTimeNs, UINT64_MAX) << "saturates";
  EXPECT_TRUE(nvme.busyTimeKnown);

  // Such names hold no data on a disk of their own: loop devices show files, ram and zram show
  // memory.
  EXPECT_TRUE(isVirtualBlockName("loop0"));
  EXPECT_TRUE(isVirtualBlockName("ram15"));
  EXPECT_TRUE(isVirtualBlockName("zram0"));
  EXPECT_FALSE(isVirtualBlockName("nvme0n1"));
  EXPECT_FALSE(isVirtualBlockName("sda"));
}

TEST(LinuxNetParsers, NetDevCounters) {
  // The name ends at the colon, not at a blank, as a wide counter may follow it directly, like
  // that of eth0. The rejected lines have too few columns (eleven stop just before the transmit
  // drops), a negative counter, or no name.
  std::vector<NetIOCounters> c = parseNetDev(
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
      "    lo:  100 2 0 0 0 0 0 0 100 2 0 0 0 0 0 0\n"
      "eth0:18446744073709551615 10 3 4 0 0 0 0 5000000000 20 5 6 0 0 0 0\n"
      "  bad: 1 2 3\n"
      "short: 1 2 3 4 5 6 7 8 9 10 11\n"
      "  neg: -1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
      ": 1 2 3 4 5 6 7 8 9 10\n");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].name, "lo");
  EXPECT_EQ(c[1].name, "eth0");
  EXPECT_EQ(c[1].bytesRecv, UINT64_MAX);
  EXPECT_EQ(c[1].packetsRecv, 10u);
  // Sending starts at the ninth column, after the eight for receiving; errors and drops are the
  // third and fourth of each half. The value is also more than 32 bits hold.
  EXPECT_EQ(c[1].bytesSent, 5000000000u);
  EXPECT_EQ(c[1].packetsSent, 20u);
  EXPECT_EQ(c[1].errorsRecv, 3u);
  EXPECT_EQ(c[1].dropsRecv, 4u);
  EXPECT_EQ(c[1].errorsSent, 5u);
  EXPECT_EQ(c[1].dropsSent, 6u);
  EXPECT_TRUE(c[1].dropsSentKnown);

  // lo is included: 5000000000 + 100 bytes and 20 + 2 packets were sent. For the bytes received,
  // UINT64_MAX + 100 would wrap to 99.
  NetIOCounters all = sumNetCounters(c);
  EXPECT_EQ(all.name, "all");
  EXPECT_EQ(all.bytesRecv, UINT64_MAX) << "saturates";
  EXPECT_EQ(all.bytesSent, 5000000100u);
  EXPECT_EQ(all.packetsSent, 22u);
  EXPECT_EQ(all.dropsSent, 6u);
}

TEST(LinuxNetParsers, PrefixLengths) {
  const unsigned char v4[][4] = {
      {255, 255, 255, 0}, {255, 255, 240, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 0, 255, 0}};
  // In the second mask 240 is 11110000, so 16 + 4 = 20. The last one has a hole, and counting ends
  // at the first zero bit: 8, where counting all set bits would say 16.
  const int expected[] = {24, 20, 0, 32, 8};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(prefixLength(v4[i], 4), expected[i]);
  // Eight bytes are given and C++ sets the other eight to zero, so the prefix is 64.
  unsigned char v6[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(prefixLength(v6, 16), 64);
}

TEST(LinuxSensorParsers, MillidegreesAndKeys) {
  // The text is a whole number of thousandths, with a line end allowed. "45.5" is therefore
  // refused: it would have to be in another unit.
  EXPECT_EQ(parseMilliCelsius("45000\n"), 45.0);
  EXPECT_EQ(parseMilliCelsius("38850"), 38.85);
  EXPECT_EQ(parseMilliCelsius("-5000\n"), -5.0);
  for (const char* bad : {"", "N/A", "45.5", "\n"}) EXPECT_EQ(parseMilliCelsius(bad), std::nullopt) << bad;

  // The label names the sensor where there is one. A missing or blank label falls back to "temp"
  // and the index, which keeps several unlabelled sensors of one chip apart. The line end of the
  // chip name must go, or it would become part of the key.
  EXPECT_EQ(hwmonSensorKey("coretemp", "Package id 0", 1), "coretemp_Package id 0");
  EXPECT_EQ(hwmonSensorKey("acpitz\n", "", 1), "acpitz_temp1");
  EXPECT_EQ(hwmonSensorKey("nvme", "  \n", 3), "nvme_temp3");
}

TEST(LinuxProcessParsers, ProcPidStat) {
  using namespace std::string_literals;
  // Everything after the name's closing parenthesis, so that the tests can put different names
  // before the same fields. The eleventh and twelfth numbers after the state letter are utime and
  // stime.
  const std::string tail =
      " R 1 42 42 0 -1 4194304 100 0 0 0 12000 3000 7 7 20 0 4 0 1224567 900000000 2560 18446744073709551615 1 1\n";
  // The name points into the text, which therefore stays alive.
  const std::string bash = "42 (bash)" + tail;
  std::optional<ProcStat> st = parseProcPidStat(bash);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->name, "bash");
  // 12000 + 3000. The two 7s that follow belong to children already waited for; with them it would
  // be 15014.
  EXPECT_EQ(st->cpuTicks, 15000u) << "utime + stime, without the children's times";
  EXPECT_EQ(st->startTicks, 1224567u);
  EXPECT_EQ(st->rssPages, 2560u);
  EXPECT_EQ(st->virtualBytes, 900000000u);
  EXPECT_FALSE(st->kernelThread);
  const std::string kthread =
      "15 (kworker/1:0-events) I 2 0 0 0 -1 69238880 0 0 0 0 3 41 0 0 20 0 1 0 9 0 0 18446744073709551615 0 0\n";
  st = parseProcPidStat(kthread);
  ASSERT_TRUE(st);
  // 69238880 contains the bit 0x200000, while the 4194304 of the first line is 0x400000 and does
  // not.
  EXPECT_TRUE(st->kernelThread) << "PF_KTHREAD among the flags";
  EXPECT_EQ(st->cpuTicks, 44u);

  // The name ends at the last ")": parentheses, blanks, newlines and escapes are its own.
  const std::string odd = "a) 1 (b \x1b[2J\n)"s;
  const std::string oddLine = "42 (" + odd + ")" + tail;
  st = parseProcPidStat(oddLine);
  ASSERT_TRUE(st);
  // Ending at the first ")" would give the name "a" and shift the fields after it, and a process
  // is free to choose such a name.
  EXPECT_EQ(st->name, odd);
  EXPECT_EQ(st->cpuTicks, 15000u);
  const std::string unnamed = "42 ()" + tail;
  // An empty name is still a valid line, so the answer is a reading with no name and not nullopt.
  EXPECT_EQ(parseProcPidStat(unnamed)->name, "");

  struct Bad {
    const char* what;
    std::string text;
  };
  // rss is the last field needed, and the third text stops one short of it. The two after that are
  // complete up to rss, so they can fail only by their one bad column.
  for (const Bad& b : std::vector<Bad>{
           {"no parentheses", "42 bash R 1 2 3"},
           {"no closing parenthesis", "42 (bash R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23"},
           {"ends before rss", "42 (bash) R 1 42 42 0 -1 4194304 100 0 0 0 12000 3000 7 7 20 0 4 0 1224567 9"},
           {"flags not a number", "42 (bash) R 1 42 42 0 -1 x 100 0 0 0 12000 3000 7 7 20 0 4 0 1 9 2"},
           {"utime not a number", "42 (bash) R 1 42 42 0 -1 4194304 100 0 0 0 x 3000 7 7 20 0 4 0 1 9 2"},
           {"empty", ""},
       }) {
    EXPECT_EQ(parseProcPidStat(b.text), std::nullopt) << b.what;
  }
  // The kernel prints rss as a signed number, and -3 taken as unsigned would be an enormous amount
  // of memory.
  EXPECT_EQ(parseProcPidStat("1 (x) R 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 9 -3")->rssPages, 0u)
      << "a negative resident set is none";
}

TEST(LinuxProcessParsers, OpenFilesLimit) {
  const char* limits =
      "Limit                     Soft Limit           Hard Limit           Units     \n"
      "Max cpu time              unlimited            unlimited            seconds   \n"
      "Max open files            1024                 524288               files     \n";
  // The soft limit, the first of the two values, is the one at which opening a file fails.
  EXPECT_EQ(parseMaxOpenFiles(limits), 1024u);
  // 0 stands for "no limit", and nullopt for "not found or not readable". A caller dividing by the
  // limit has to handle both.
  EXPECT_EQ(parseMaxOpenFiles("Max open files            unlimited            unlimited            files\n"), 0u);
  EXPECT_EQ(parseMaxOpenFiles("Max cpu time              unlimited            unlimited            seconds\n"),
            std::nullopt);
  EXPECT_EQ(parseMaxOpenFiles("Max open files            -1   x  files\n"), std::nullopt);
}

TEST(LinuxProcessParsers, SchedstatRuntime) {
  // The first number is the time spent on a CPU, in nanoseconds; the other two are waiting time
  // and the number of time slices.
  EXPECT_EQ(parseSchedstatRuntime("123456789012 3456 78\n"), 123456789012u);
  EXPECT_EQ(parseSchedstatRuntime("0 0 0\n"), 0u);
  EXPECT_EQ(parseSchedstatRuntime(""), std::nullopt);
  EXPECT_EQ(parseSchedstatRuntime("-1 0 0\n"), std::nullopt);
  EXPECT_EQ(parseSchedstatRuntime(" 12 0 0"), std::nullopt) << "no leading blank in the kernel's line";
}

TEST(LinuxProcessParsers, UptimeWithItsFraction) {
  // 12345 s and the fraction .67, scaled to 670000000 ns.
  EXPECT_EQ(parseUptimeNanos("12345.67 98765.43\n"), 12345670000000u);
  EXPECT_EQ(parseUptimeNanos("7"), 7000000000u);
  EXPECT_EQ(parseUptimeNanos("0.123456789123"), 123456789u) << "digits beyond nanoseconds are dropped";
  // A number of seconds too large for the result is refused here, where parseUptime answers
  // UINT64_MAX.
  for (const char* bad : {"", "-1.0", "1.2.3", "abc", "1.x", "99999999999999999999.0"}) {
    EXPECT_EQ(parseUptimeNanos(bad), std::nullopt) << bad;
  }
}

// Firmware that was never filled in carries stock phrases instead of names. They become "", the
// same as an empty field, so dmiModel has one case of "not known" to deal with.
TEST(LinuxMachineParsers, DmiFieldsAndTheirPlaceholders) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"Dell Inc.\n", "Dell Inc."},
      {"  HP   EliteBook\t840 G8 \n2nd line", "HP EliteBook 840 G8"},
      {"To Be Filled By O.E.M.\n", ""},
      {"to be filled by o.e.m.", ""},
      {"System Product Name\n", ""},
      {"System manufacturer", ""},
      {"Default string", ""},
      {"Not Specified", ""},
      {"", ""},
  };
  // Runs of blanks and tabs shrink to one blank, the text ends at its first line, and the phrases
  // match in either case and with or without a line end.
  for (const auto& c : cases) EXPECT_EQ(dmiField(c.text), c.want) << c.text;

  EXPECT_EQ(dmiModel("Dell Inc.", "XPS 13 9310"), "Dell Inc. XPS 13 9310");
  EXPECT_EQ(dmiModel("HP", "HP EliteBook 840 G8"), "HP EliteBook 840 G8") << "the maker said once";
  // With one side empty the other stands alone, without a stray blank before or after it.
  EXPECT_EQ(dmiModel("", "ThinkPad"), "ThinkPad");
  EXPECT_EQ(dmiModel("QEMU", ""), "QEMU");
  EXPECT_EQ(dmiModel("", ""), "");

  // The length is given because the text itself ends in a NUL, 30 characters and one more; built
  // from the literal alone, the string would stop before it and the test would prove nothing. In
  // the next line the text is cut at the NUL first and the blank before it is trimmed after that.
  EXPECT_EQ(deviceTreeModel(std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31)), "Raspberry Pi 4 Model B Rev 1.4");
  EXPECT_EQ(deviceTreeModel(std::string("Pine64 \0garbage", 16)), "Pine64");
  EXPECT_EQ(deviceTreeModel("no terminator"), "no terminator");
}

TEST(LinuxMachineParsers, CpuModelFromCpuinfo) {
  struct Case {
    const char* name;
    std::string text, cpu, board;
  };
  // "model name" is preferred to "Hardware" where a file has both. "Processor" with a capital
  // holds a name on old Arm kernels, while "processor" holds an index, so the case of the key
  // matters. The board comes from "Model". With none of these keys, both stay empty and no name is
  // made up from the part numbers.
  const Case cases[] = {
      {"x86", "processor\t: 0\nmodel name\t: Intel(R) Xeon(R) CPU           E5-2670 0 @ 2.60GHz\nprocessor\t: 1\n",
       "Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz", ""},
      {"arm64 Raspberry Pi: the SoC and the board",
       "processor\t: 0\nBogoMIPS\t: 108.00\n\nHardware\t: BCM2835\n"
       "Revision\t: c03114\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n",
       "BCM2835", "Raspberry Pi 4 Model B Rev 1.4"},
      {"arm32 with a model name", "model name\t: ARMv7 Processor rev 3 (v7l)\nHardware\t: BCM2835\n",
       "ARMv7 Processor rev 3 (v7l)", ""},
      {"old Arm kernel", "Processor\t: ARMv6-compatible processor rev 7 (v6l)\nprocessor\t: 0\n",
       "ARMv6-compatible processor rev 7 (v6l)", ""},
      {"arm64 server without names", "processor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: 0xd0c\n", "", ""},
      {"an empty value is no name", "model name\t:\nmodel name\t: Second\n", "Second", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CpuInfoModel m = parseCpuInfoModel(c.text);
    EXPECT_EQ(m.cpu, c.cpu);
    EXPECT_EQ(m.board, c.board);
  }
}

TEST(LinuxMemoryParsers, PressureStallShares) {
  std::optional<MemoryStall> st = parseMemoryPressure(
      "some avg10=12.50 avg60=4.10 avg300=1.02 total=8312345\nfull avg10=3.20 avg60=1.00 avg300=0.25 total=2012345\n");
  ASSERT_TRUE(st);
  // The avg10 figure of each line, the share of the last ten seconds; the longer averages and the
  // total are not used.
  EXPECT_DOUBLE_EQ(st->some, 12.5);
  EXPECT_DOUBLE_EQ(st->full, 3.2);
  // Kernels before 5.13 gave no "full" line for the CPU file; memory's always has one, and a
  // file without it is not what we read.
  EXPECT_EQ(parseMemoryPressure("some avg10=1.00 avg60=0.00 avg300=0.00 total=1\n"), std::nullopt);
  // The figures are percentages, so 101 means the line was misread, and the whole reading is
  // refused instead of clamped.
  EXPECT_EQ(parseMemoryPressure("some avg10=101.00\nfull avg10=0.00\n"), std::nullopt);
  EXPECT_EQ(parseMemoryPressure("some avg10=x\nfull avg10=0.00\n"), std::nullopt);
  EXPECT_EQ(parseMemoryPressure(""), std::nullopt);
}

TEST(LinuxNetParsers, DefaultRoutes) {
  const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct Case {
    const char* name;
    std::string table, want;
  };
  // A default route has destination and mask 0 and the flag bit 1 for "up": 0003 passes, 0002 does
  // not. Among those left, metric 100 beats 600 although its line comes later. No such route gives
  // an empty name.
  const Case cases[] = {
      {"one", header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "eth0"},
      {"the lowest metric",
       header + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                "enp5s0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "enp5s0"},
      {"a route that is down", header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
      {"a link route is no default", header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", ""},
      {"header only", header, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(defaultRouteInterface(c.table), c.want) << c.name;

  const std::string zero = "00000000000000000000000000000000";
  // The columns are destination, prefix length, source and its length, next hop, metric, two
  // counters, flags and interface, with the numbers in hexadecimal. The first line is a route to a
  // /64 (0x40) and so no default, although its metric is as low as the winner's.
  const std::string v6 = "fd000000000000000000000000000000 40 " + zero + " 00 " + zero +
                         " 00000100 00000001 00000000 00000001     eth0\n" + zero + " 00 " + zero + " 00 " + zero +
                         " ffffffff 00000001 00000000 00200200       lo\n" + zero + " 00 " + zero +
                         " 00 fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth1\n" + zero +
                         " 00 " + zero +
                         " 00 fd000000000000000000000000000001 00000100 00000002 00000000 00000003     eth0\n";
  // eth0 has 0x100 = 256 and eth1 0x400 = 1024.
  EXPECT_EQ(defaultRouteInterface6(v6), "eth0") << "the lowest metric, the rejecting route through lo left out";
  // With the rejecting route alone there is no way out, so the answer is empty and not "lo".
  EXPECT_EQ(defaultRouteInterface6(zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200 lo\n"),
            "");
}

TEST(LinuxDiskParsers, ExternalBusesInTheDevicePath) {
  // A path component made of "usb" and a number marks the bus, here "usb2". The disk's own name,
  // sdb, tells nothing, as internal disks are named the same way.
  EXPECT_TRUE(onExternalBus("/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb"));
  EXPECT_FALSE(onExternalBus("/pci0000:00/0000:00:1d.0/0000:3c:00.0/nvme/nvme0/nvme0n1"));
  EXPECT_FALSE(onExternalBus("/platform/emmc2bus/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0"));
  EXPECT_FALSE(onExternalBus("/platform/usbfake/block/sda")) << "a name that merely begins with usb";
}

// Every reader takes arbitrary bytes without crashing, and what it returns stays sane.
TEST(LinuxParsers, SurviveArbitraryBytes) {
  // A fixed seed, so a failing input turns up again in the next run.
  std::mt19937 rng(20261220);
  // The NUL is added as a char because one inside the literal would end the string there.
  const std::string alphabet = std::string("0123456789 \t\n:-.,/\\|abcpuMemTotalkB") + '\0' + "\xff\x80";
  // Inputs at the edges that random text would seldom hit: a number of 5000 digits, escapes cut
  // short, a range without its end.
  std::vector<std::string> inputs = {
      "",      std::string(1, '\0'), std::string(5000, '9'), "cpu", "cpu0 ", "\\", "\\0", "\\04", ":", "-", "1-", ",",
      "\n\n\n"};
  for (int n = 0; n < 400; ++n) {
    std::string s;
    std::size_t len = rng() % 300;
    for (std::size_t i = 0; i < len; ++i) {
      // Odd rounds use raw bytes. Even rounds draw from the characters these files are made of,
      // which gets further into the parsers before something is refused.
      s.push_back(n % 2 ? static_cast<char>(rng() & 0xff) : alphabet[rng() % alphabet.size()]);
    }
    inputs.push_back(s);
  }
  // Calls without an expectation are there for crashes, hangs and what a sanitizer would report.
  // Where one reader feeds another, the result is passed on, so the second stage sees odd values
  // too.
  for (const std::string& in : inputs) {
    parseOsRelease(in);
    parseUptime(in);
    parseHostname(in);
    parseCpuInfo(in);
    EXPECT_GE(countCpuList(in), 0);
    std::vector<CpuTimes> st = parseProcStat(in);
    // A reading compared with itself is the case where no time passed. The range check also fails
    // for NaN, as any comparison with it is false.
    for (double p : perCpuBusy(st, st)) EXPECT_TRUE(p >= 0 && p <= 100);
    for (const CPUModeTimes& t : cpuModeTimes(st, 100)) EXPECT_GE(t.cpu, 0);
    parseBootTime(in);
    parseMaxOpenFiles(in);
    parseLoadAvg(in);
    Meminfo mi = parseMeminfo(in);
    Result<VirtualMemory> vm = virtualMemoryFrom(mi);
    // The value is looked at without asking ok(), so a failed result has to carry a share within
    // the range as well.
    EXPECT_TRUE(vm.value.usedPercent >= 0 && vm.value.usedPercent <= 100);
    swapMemoryFrom(mi);
    for (const MountEntry& m : parseMounts(in)) isPhysicalMount(m);
    decodeMountField(in);
    wholeDiskCounters(parseDiskstats(in), {"sda"});
    sumNetCounters(parseNetDev(in));
    parseMilliCelsius(in);
    if (std::optional<ProcStat> st = parseProcPidStat(in)) {
      // The name is a part of the input, so it cannot be longer. A larger size would mean the view
      // reaches past the text.
      EXPECT_LE(st->name.size(), in.size());
    }
    parseUptimeNanos(in);
    dmiModel(dmiField(in), dmiField(in));
    EXPECT_LE(deviceTreeModel(in).size(), in.size());
    parseCpuInfoModel(in);
    if (std::optional<MemoryStall> st = parseMemoryPressure(in)) {
      EXPECT_TRUE(st->some >= 0 && st->some <= 100 && st->full >= 0 && st->full <= 100);
    }
    defaultRouteInterface(in);
    defaultRouteInterface6(in);
    onExternalBus(in);
    parseDecimal(in);
    parseI64(in);
  }
}

}  // namespace
}  // namespace dorvik::sysinfo::procfs
