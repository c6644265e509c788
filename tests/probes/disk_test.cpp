// Disk probe: which mounts count as disks, internal or external, and the throughput.
#include "probes/disk.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_deps.hpp"
#include "support/time_ticks.hpp"
#include "support/units.hpp"

namespace dorvik {
namespace {

using dorvik::testing::ticks;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FakeDeps;
using testing::readFixture;

using testing::GiB;
using testing::MiB;

struct Mount {
  std::string device;
  std::string mountpoint;
  std::string fstype;
  std::uint64_t total;  // 0: the usage call fails
};

// Runs the whole disk probe on a made-up mount table. The type cache belongs to the fixture and so
// outlives a single collect() within a test.
class DiskProbeTest : public ::testing::Test {
 protected:
  // Every mount is listed as a partition, also one with a total of 0. For that one no usage is
  // registered, so the probe sees the partition and then fails to measure it.
  void setMounts(const std::vector<Mount>& mounts) {
    std::vector<sysinfo::Partition> parts;
    for (const auto& m : mounts) {
      parts.push_back(sysinfo::Partition{m.device, m.mountpoint, m.fstype});
      if (m.total == 0) continue;
      sysinfo::DiskUsage u;
      u.path = m.mountpoint;
      u.total = m.total;
      u.used = m.total / 4;
      u.free = m.total - u.used;
      // Differs from the 25 that used / total would give, so a test can tell a figure that was
      // passed through from one that was recomputed.
      u.usedPercent = 25.5;
      f.sys.usages[m.mountpoint] = success(u);
    }
    f.sys.parts = success(parts);
  }

  // Keeps the probe's order, so comparing the result with a list also checks the sorting by size.
  std::vector<std::string> mountsOf(const std::vector<DiskStatus>& disks) {
    std::vector<std::string> out;
    for (const auto& d : disks) out.push_back(d.Mount);
    return out;
  }

  Result<std::vector<DiskStatus>> collect() {
    deps = f.deps();
    return collectDisks(deps, cache);
  }

  FakeDeps f;
  Deps deps;
  DiskTypeCache cache;
};

TEST_F(DiskProbeTest, SkipRulesLeaveOnlyRealDisks) {
  // The rejected rows are all larger than 1 GiB, so size is not what removes them. Apart from Data
  // and VM, which share disk3 with /, they sit on devices of their own, which leaves the mount
  // path or the file system type as the reason. The two survivors come out largest first.
  setMounts({
      {"/dev/disk3s1s1", "/", "apfs", 500 * GiB},
      {"/dev/disk3s5", "/System/Volumes/Data", "apfs", 500 * GiB},
      {"/dev/disk3s6", "/System/Volumes/VM", "apfs", 500 * GiB},
      {"devfs", "/dev", "devfs", 2 * GiB},
      {"/dev/disk1s3", "/System/Volumes/Other", "apfs", 5 * GiB},
      {"/dev/disk7s1", "/private/var/vm", "apfs", 8 * GiB},
      {"/dev/loop0", "/snap/core/1", "squashfs", 4 * GiB},
      {"/dev/disk4s2", "/Volumes/Backup", "hfs", 1000 * GiB},
  });
  auto r = collect();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(mountsOf(r.value), (std::vector<std::string>{"/Volumes/Backup", "/"}));
}

TEST_F(DiskProbeTest, FieldsComeFromTheFacilityUntouched) {
  // Odd bytes and blanks in names are kept as the facility gives them; the view sanitizes.
  setMounts({{"/dev/disk5s1 \xff", "/Volumes/My Disk\x1b[31m", "exfat", 64 * GiB}});
  auto r = collect();
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 1u);
  const DiskStatus& d = r.value[0];
  EXPECT_EQ(d.Mount, "/Volumes/My Disk\x1b[31m");
  EXPECT_EQ(d.Device, "/dev/disk5s1 \xff");
  EXPECT_EQ(d.Fstype, "exfat");
  EXPECT_EQ(d.Total, 64 * GiB);
  // A quarter of 64 GiB, as set up by setMounts.
  EXPECT_EQ(d.Used, 16 * GiB);
  EXPECT_DOUBLE_EQ(d.UsedPercent, 25.5);  // the facility's figure, not used / total
  // A mount under /Volumes/ is not enough to be called external. There is no diskutil here and the
  // facility knows nothing of the disk, so the flag stays false.
  EXPECT_FALSE(d.External);
}

TEST_F(DiskProbeTest, OnePartitionPerWholeDiskAndPerVolume) {
  // The row for / comes first and takes both the whole disk disk3 and the pair of apfs and 500
  // GiB. Data is then dropped for its disk, and Twin for its pair although it is on another disk.
  // OtherFs shares only the size and stays.
  setMounts({
      {"/dev/disk3s1s1", "/", "apfs", 500 * GiB},
      {"/dev/disk3s5", "/Volumes/Data", "apfs", 400 * GiB},        // same whole disk
      {"/dev/disk8s1", "/Volumes/Twin", "apfs", 500 * GiB},        // same type and size
      {"/dev/disk9s1", "/Volumes/OtherFs", "hfs", 500 * GiB},      // same size, other type
  });
  auto r = collect();
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].Total, 500 * GiB);
  EXPECT_EQ(r.value[1].Total, 500 * GiB);
  std::vector<std::string> mounts = mountsOf(r.value);
  std::sort(mounts.begin(), mounts.end());  // equal sizes may come out in either order
  EXPECT_EQ(mounts, (std::vector<std::string>{"/", "/Volumes/OtherFs"}));
}

TEST_F(DiskProbeTest, SkippedPartitionsMarkNothing) {
  // A whole disk is taken only once one of its partitions has passed the usage and size checks. If
  // it were marked earlier, Broken and Tiny would use up disk4 and disk5, and both expected mounts
  // would be lost.
  setMounts({
      {"/dev/disk4s1", "/Volumes/Broken", "apfs", 0},              // usage fails
      {"/dev/disk5s1", "/Volumes/Tiny", "apfs", GiB - 1},          // below 1 GiB
      {"/dev/disk4s2", "/Volumes/Second", "apfs", 10 * GiB},       // disk4 is still free
      {"/dev/disk5s2", "/Volumes/Exact", "apfs", GiB},             // exactly 1 GiB qualifies
  });
  auto r = collect();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(mountsOf(r.value), (std::vector<std::string>{"/Volumes/Second", "/Volumes/Exact"}));
}

TEST_F(DiskProbeTest, KeepsTheThreeLargest) {
  // The rows are not listed by size, so cutting to three before sorting would keep A, B and C.
  setMounts({
      {"/dev/disk1s1", "/Volumes/A", "apfs", 2 * GiB},
      {"/dev/disk2s1", "/Volumes/B", "apfs", 50 * GiB},
      {"/dev/disk3s1", "/Volumes/C", "apfs", 5 * GiB},
      {"/dev/disk4s1", "/Volumes/D", "apfs", 900 * GiB},
      {"/dev/disk5s1", "/Volumes/E", "apfs", 30 * GiB},
  });
  auto r = collect();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(mountsOf(r.value), (std::vector<std::string>{"/Volumes/D", "/Volumes/B", "/Volumes/E"}));
}

TEST_F(DiskProbeTest, PartitionErrorGivesEmptyListAndTheError) {
  f.sys.parts = failure<std::vector<sysinfo::Partition>>(Error("getfsstat: operation not permitted"));
  auto r = collect();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err->text(), "getfsstat: operation not permitted");
  EXPECT_TRUE(r.value.empty());
  // With no partition to classify, diskutil is not run.
  EXPECT_EQ(f.runner.calls().size(), 0u);
}

TEST(BaseDeviceName, WholeDiskOfAPartition) {
  struct Case {
    const char* device;
    const char* base;
  };
  // One leading /dev/ is removed, and a name that then starts with "disk" is cut at the next s:
  // "disk10s2" becomes "disk10". Other names are left whole, so sda1 and nvme0n1p2 keep their
  // partition numbers. In "/dev/dev/disk2s1" the remaining name starts with "dev/", so its s1
  // stays as well.
  const Case cases[] = {
      {"/dev/disk3s1s1", "disk3"},
      {"/dev/disk3s5", "disk3"},
      {"disk3", "disk3"},
      {"/dev/disk10s2", "disk10"},
      {"/dev/disk", "disk"},
      {"disks1", "disk"},
      {"/dev/nvme0n1p2", "nvme0n1p2"},
      {"/dev/sda1", "sda1"},
      {"/dev/", ""},
      {"", ""},
      {"devfs", "devfs"},
      {"/dev/dev/disk2s1", "dev/disk2s1"},
  };
  for (const auto& c : cases) EXPECT_EQ(baseDeviceName(c.device), c.base) << c.device;
}

TEST(ParseDiskutilExternal, ReadsInternalAndLocationLines) {
  struct Case {
    const char* name;
    std::string out;
    bool external;
  };
  // An Internal: line settles the answer and ends the reading. A Device Location: line is only
  // provisional: a later one replaces it, and a later Internal: line overrules it.
  const Case cases[] = {
      {"internal SSD", readFixture("disk/info_internal_ssd.txt"), false},
      {"USB disk", readFixture("disk/info_external_usb.txt"), true},
      {"Internal: Yes overrides an External location", readFixture("disk/info_location_overridden.txt"), false},
      {"Internal: No settles it, tabs and CRLF", readFixture("disk/info_internal_no_crlf.txt"), true},
      {"Internal: first stops reading", "Internal: Yes\nDevice Location: External\n", false},
      {"last location line counts", "Device Location: External\nDevice Location: Internal", false},
  };
  for (const auto& c : cases) {
    auto r = parseDiskutilExternal(c.out);
    EXPECT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r.value, c.external) << c.name;
  }
}

TEST(ParseDiskutilExternal, NeitherLineIsAnError) {
  // Output without either label has to be an error and not a plain false, because the caller must
  // tell an internal disk from an unknown one in order to use its fallback. Both labels have to
  // match in full: "Internal Drive:" and a bare "Location:" do not count.
  const std::string outputs[] = {
      "",
      "\n\n\n",
      readFixture("disk/info_garbage.txt"),
      "Could not find disk: disk9\n",
      "   Internal Drive: No\n   Location: External\n",  // near misses of the two labels
  };
  for (const auto& out : outputs) {
    auto r = parseDiskutilExternal(out);
    ASSERT_FALSE(r.ok()) << out;
    EXPECT_EQ(r.err->text(), "diskutil info missing Internal field");
    EXPECT_FALSE(r.value);
  }
}

TEST_F(DiskProbeTest, IsExternalDiskRunsDiskutilInfoWithADeadline) {
  // diskutil is asked about the whole disk, not about a partition of it.
  f.runner.on("diskutil", {"info", "disk4"}, readFixture("disk/info_external_usb.txt"));
  deps = f.deps();
  auto r = isExternalDisk(deps, "disk4");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value);
  ASSERT_EQ(f.runner.calls().size(), 1u);
  EXPECT_TRUE(f.runner.calls()[0].hadDeadline);

  f.runner.fail("diskutil", {"info", "disk5"}, "signal: killed");
  auto failed = isExternalDisk(deps, "disk5");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.err->text(), "signal: killed");
  // The value is false on failure too, so ok() has to be checked before it is used.
  EXPECT_FALSE(failed.value);
}

// Calls the classification step directly, without the mount rules and the sorting of the full
// probe.
class AnnotateDiskTypesTest : public DiskProbeTest {
 protected:
  // One disk is mounted at / and one under /Volumes/, so the guess from the mount path would give
  // them different answers. Both start out as internal.
  std::vector<DiskStatus> twoDisks() {
    return {DiskStatus{"/", "/dev/disk3s1s1", 0, 500 * GiB, 0, "apfs", false},
            DiskStatus{"/Volumes/Stick", "/dev/disk6s1", 0, 32 * GiB, 0, "exfat", false}};
  }
  // Each call starts from fresh rows, so a flag seen afterwards was set by that call. The cache is
  // kept between calls, which lets the tests advance the clock and count how often a source was
  // asked.
  std::vector<DiskStatus> annotate() {
    auto disks = twoDisks();
    deps = f.deps();
    annotateDiskTypes(deps, cache, disks);
    return disks;
  }
};

TEST_F(AnnotateDiskTypesTest, WithoutDiskutilOrTheKernelsAccountAllInternal) {
  auto disks = annotate();
  EXPECT_FALSE(disks[0].External);
  EXPECT_FALSE(disks[1].External) << "no /Volumes/ guess when diskutil is not even there";
  EXPECT_TRUE(f.runner.calls().empty());
}

// Linux: no diskutil, and the facility knows each disk; its answers keep for the same 120 s.
TEST_F(AnnotateDiskTypesTest, WithoutDiskutilTheKernelsAccountIsCachedLikeDiskutils) {
  f.sys.externalDisks["/dev/disk3s1s1"] = success(false);
  f.sys.externalDisks["/dev/disk6s1"] = success(true);
  auto disks = annotate();
  EXPECT_FALSE(disks[0].External);
  EXPECT_TRUE(disks[1].External);
  // The facility is asked by the full device path, whereas diskutil is given the whole-disk name.
  EXPECT_EQ(f.sys.externalDisksAsked, (std::vector<std::string>{"/dev/disk3s1s1", "/dev/disk6s1"}));
  // Exactly 120 seconds still serves both answers. One second later both are asked for again,
  // which makes four questions in all.
  f.clock.advance(seconds(120));
  annotate();
  EXPECT_EQ(f.sys.externalDisksAsked.size(), 2u) << "served from the cache";
  f.clock.advance(seconds(1));
  annotate();
  EXPECT_EQ(f.sys.externalDisksAsked.size(), 4u);
}

// A Mac's diskutil that answers is the only source; one that fails is followed by the kernel's
// account where there is one, else by the /Volumes/ guess.
TEST_F(AnnotateDiskTypesTest, TheKernelsAccountOnlyWhereDiskutilGivesNoAnswer) {
  f.runner.on("diskutil", {"info", "disk3"}, readFixture("disk/info_internal_ssd.txt"));
  f.runner.fail("diskutil", {"info", "disk6"});
  // The answers are chosen to contradict the other sources. For disk3 the kernel says external and
  // diskutil internal; for disk6 the kernel says internal and the /Volumes/ guess would say
  // external. Using the wrong source would therefore turn one of the flags true.
  f.sys.externalDisks["/dev/disk3s1s1"] = success(true);
  f.sys.externalDisks["/dev/disk6s1"] = success(false);
  auto disks = annotate();
  EXPECT_FALSE(disks[0].External) << "diskutil's answer stands";
  EXPECT_FALSE(disks[1].External) << "the kernel's answer before the /Volumes/ guess";
  EXPECT_EQ(f.sys.externalDisksAsked, (std::vector<std::string>{"/dev/disk6s1"}));
}

TEST_F(AnnotateDiskTypesTest, AsksDiskutilPerBaseDevice) {
  f.runner.on("diskutil", {"info", "disk3"}, readFixture("disk/info_internal_ssd.txt"));
  f.runner.on("diskutil", {"info", "disk6"}, readFixture("disk/info_external_usb.txt"));
  auto disks = annotate();
  EXPECT_FALSE(disks[0].External);
  EXPECT_TRUE(disks[1].External);
  // The key is the whole-disk name, so partitions of one disk share an answer. A false is stored
  // as well, otherwise internal disks would be asked about on every call.
  EXPECT_EQ(cache.diskTypeCache, (std::map<std::string, bool>{{"disk3", false}, {"disk6", true}}));
}

TEST_F(AnnotateDiskTypesTest, FailingOrGarbageDiskutilFallsBackToVolumesAndIsCached) {
  f.runner.fail("diskutil", {"info", "disk3"});
  // This run succeeds, but its text has neither label. It ends in the same fallback as the failed
  // run for disk3.
  f.runner.on("diskutil", {"info", "disk6"}, readFixture("disk/info_garbage.txt"));
  auto disks = annotate();
  EXPECT_FALSE(disks[0].External);  // "/" is not under /Volumes/
  EXPECT_TRUE(disks[1].External);
  EXPECT_EQ(f.runner.timesRun("diskutil"), 2);

  annotate();
  EXPECT_EQ(f.runner.timesRun("diskutil"), 2) << "fallback answers are served from the cache";
}

TEST_F(AnnotateDiskTypesTest, CacheIsEmptiedOnlyAfterMoreThan120Seconds) {
  f.runner.on("diskutil", {"info", "disk3"}, readFixture("disk/info_internal_ssd.txt"));
  f.runner.on("diskutil", {"info", "disk6"}, readFixture("disk/info_external_usb.txt"));
  annotate();
  EXPECT_EQ(f.runner.timesRun("diskutil"), 2);

  f.clock.advance(seconds(120));
  auto disks = annotate();
  EXPECT_EQ(f.runner.timesRun("diskutil"), 2) << "exactly 120 s still serves the cache";
  EXPECT_TRUE(disks[1].External);

  // One millisecond past the limit the whole cache is dropped, so both disks are asked about again
  // and the count goes from 2 to 4.
  f.clock.advance(milliseconds(1));
  annotate();
  EXPECT_EQ(f.runner.timesRun("diskutil"), 4);

  // The emptying restarted the period.
  f.clock.advance(seconds(100));
  // More than 220 seconds after the first answers but only 100 after the emptying. The period runs
  // from the emptying, so no tool is run.
  annotate();
  EXPECT_EQ(f.runner.timesRun("diskutil"), 4);
}

TEST_F(AnnotateDiskTypesTest, DeviceWithoutBaseNameIsAskedByItsPath) {
  // Nothing is left of this device after /dev/ is removed. The full path then serves both as the
  // argument for diskutil and as the cache key.
  f.runner.on("diskutil", {"info", "/dev/"}, "Device Location: External\n");
  std::vector<DiskStatus> disks{DiskStatus{"/mnt", "/dev/", 0, 2 * GiB, 0, "ext4", false}};
  deps = f.deps();
  annotateDiskTypes(deps, cache, disks);
  EXPECT_TRUE(disks[0].External);
  EXPECT_EQ(cache.diskTypeCache.count("/dev/"), 1u);
}

TEST_F(DiskProbeTest, ExternalFlagsAreSetBeforeTheSizeSort) {
  // The smaller disk is listed first, so sorting swaps the two rows. Each flag has to move with
  // its row: matched up by position afterwards, / would be marked external.
  setMounts({
      {"/dev/disk6s1", "/Volumes/Stick", "exfat", 32 * GiB},
      {"/dev/disk3s1s1", "/", "apfs", 500 * GiB},
  });
  f.runner.on("diskutil", {"info", "disk3"}, readFixture("disk/info_internal_ssd.txt"));
  f.runner.on("diskutil", {"info", "disk6"}, readFixture("disk/info_external_usb.txt"));
  auto r = collect();
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].Mount, "/");
  EXPECT_FALSE(r.value[0].External);
  EXPECT_EQ(r.value[1].Mount, "/Volumes/Stick");
  EXPECT_TRUE(r.value[1].External);
}

// The sampler keeps the previous sums and their time between calls, so the order of the sampleAt
// calls within a test matters. f comes before deps and start, which are both initialised from it.
class DiskIOTest : public ::testing::Test {
 protected:
  void counters(std::uint64_t read, std::uint64_t write) {
    // Two whole disks: the probe sums them.
    std::map<std::string, sysinfo::DiskIOCounters> m;
    m["disk0"] = sysinfo::DiskIOCounters{"disk0", read / 2, write / 2, 0, 0};
    // This disk gets what is left after halving, so an odd total is not rounded: 5 is split into 2
    // and 3.
    m["disk4"] = sysinfo::DiskIOCounters{"disk4", read - read / 2, write - write / 2, 0, 0};
    f.sys.diskIO = success(m);
  }
  // The time is handed in, so the fake clock need not move and a test can also go backwards.
  DiskIOStatus sampleAt(Duration sinceStart) { return sampler.collect(deps, start + sinceStart); }

  FakeDeps f;
  Deps deps = f.deps();
  DiskIOSampler sampler;
  TimePoint start = f.clock.now();
};

TEST_F(DiskIOTest, FirstSamplePrimesThenRatesAreMBPerSecond) {
  counters(100 * MiB, 40 * MiB);
  DiskIOStatus first = sampleAt(seconds(0));
  EXPECT_EQ(first.ReadRate, 0);
  EXPECT_EQ(first.WriteRate, 0);
  EXPECT_EQ(sampler.prevDiskIO.readBytes, 100 * MiB);
  EXPECT_EQ(ticks(sampler.lastDiskAt), ticks(start));

  counters(110 * MiB, 45 * MiB);
  // 10 MiB read and 5 MiB written in 1.25 seconds give 8 and 4 per second, so the unit is MiB and
  // fractions of a second count.
  DiskIOStatus second = sampleAt(milliseconds(1250));
  EXPECT_DOUBLE_EQ(second.ReadRate, 8.0);
  EXPECT_DOUBLE_EQ(second.WriteRate, 4.0);
}

TEST_F(DiskIOTest, FailedOrEmptySampleKeepsThePreviousOne) {
  counters(100 * MiB, 0);
  sampleAt(seconds(0));

  // Neither an error nor an empty map may replace the baseline. Taking the empty map as a sum of 0
  // would make the next good sample look like 140 MiB of fresh reads.
  f.sys.diskIO = failure<std::map<std::string, sysinfo::DiskIOCounters>>(Error("IOKit: no storage drivers"));
  DiskIOStatus failed = sampleAt(seconds(1));
  EXPECT_EQ(failed.ReadRate, 0);
  EXPECT_EQ(failed.WriteRate, 0);

  f.sys.diskIO = success(std::map<std::string, sysinfo::DiskIOCounters>{});
  DiskIOStatus empty = sampleAt(seconds(2));
  EXPECT_EQ(empty.ReadRate, 0);
  EXPECT_EQ(ticks(sampler.lastDiskAt), ticks(start));

  // The next good sample measures over the whole four seconds.
  counters(140 * MiB, 0);
  // 40 MiB over 4 seconds is 10. Had the empty sample at 2 seconds moved the stamp, the result
  // would be 20.
  EXPECT_DOUBLE_EQ(sampleAt(seconds(4)).ReadRate, 10.0);
}

TEST_F(DiskIOTest, FailedFirstSampleDoesNotPrime) {
  sampleAt(seconds(0));  // the facility's default answer is an error
  // The stamp stays at the zero time, so the sampler still counts as unprimed. The good sample
  // that follows only sets the baseline and reports 0 instead of 100 MiB per second.
  EXPECT_EQ(ticks(sampler.lastDiskAt), ticks(kZeroTime));
  counters(100 * MiB, 0);
  EXPECT_EQ(sampleAt(seconds(1)).ReadRate, 0);
  EXPECT_EQ(ticks(sampler.lastDiskAt), ticks(start + seconds(1)));
}

TEST_F(DiskIOTest, FallingSumGivesZeroForThatRateOnly) {
  counters(500 * MiB, 100 * MiB);
  sampleAt(seconds(0));
  counters(200 * MiB, 102 * MiB);  // a disk went away
  // The read sum fell by 300 MiB and gives 0, while the write sum rose by 2 MiB and is still
  // reported. The two directions are judged separately.
  DiskIOStatus io = sampleAt(seconds(1));
  EXPECT_EQ(io.ReadRate, 0);
  EXPECT_DOUBLE_EQ(io.WriteRate, 2.0);

  // The lower sum became the new baseline.
  counters(203 * MiB, 102 * MiB);
  // 203 - 200 = 3 MiB in one second. If the old sum of 500 had been kept, reads would show 0 until
  // the counters passed it again.
  EXPECT_DOUBLE_EQ(sampleAt(seconds(2)).ReadRate, 3.0);
}

TEST_F(DiskIOTest, NonAdvancingClockCountsAsOneSecond) {
  // Sums of 0 are a valid first sample and prime the sampler like any others.
  counters(0, 0);
  sampleAt(seconds(10));
  counters(6 * MiB, 0);
  // No time has passed, so one second is assumed and 6 MiB gives 6. This avoids a division by zero
  // here and a negative rate in the next sample, where the clock is 5 seconds behind and 3 MiB
  // gives 3.
  EXPECT_DOUBLE_EQ(sampleAt(seconds(10)).ReadRate, 6.0);
  counters(9 * MiB, 0);
  EXPECT_DOUBLE_EQ(sampleAt(seconds(5)).ReadRate, 3.0);  // the clock went back
}

TEST_F(DiskIOTest, SumsThatWrapAroundDoNotGoNegative) {
  std::map<std::string, sysinfo::DiskIOCounters> m;
  m["disk0"] = sysinfo::DiskIOCounters{"disk0", UINT64_MAX, 0, 0, 0};
  f.sys.diskIO = success(m);
  sampleAt(seconds(0));
  // The counter drops from the largest 64-bit value to 5. Unsigned subtraction would wrap to 6
  // bytes and report a tiny positive rate, but the expected figure is exactly 0, as for any other
  // falling sum.
  m["disk0"].readBytes = 5;
  f.sys.diskIO = success(m);
  DiskIOStatus io = sampleAt(seconds(1));
  EXPECT_EQ(io.ReadRate, 0);
  EXPECT_EQ(io.WriteRate, 0);
}

}  // namespace
}  // namespace dorvik
