// CPU probe: the facility first, ps and uptime as fallbacks, and the cached core split.
#include "probes/cpu.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_deps.hpp"
#include "support/time_ticks.hpp"

namespace dorvik {
namespace {

using dorvik::testing::ticks;
using std::chrono::seconds;
using ::testing::DoubleEq;
using ::testing::Each;
using ::testing::ElementsAre;
using testing::FakeDeps;
using testing::readFixture;

const std::vector<std::string> kPS = {"-Aceo", "pcpu"};
// The reply carries one line per key, in this order: count and name of level 0, then count and
// name of level 1. The topology parser goes by line position, so the order here and in the
// scripted replies must agree.
const std::vector<std::string> kSysctl = {"-n", "hw.perflevel0.logicalcpu", "hw.perflevel0.name",
                                          "hw.perflevel1.logicalcpu", "hw.perflevel1.name"};

using Split = std::pair<std::int64_t, std::int64_t>;

// Supplies a healthy machine on which each test breaks or scripts one part. The topology cache and
// the failure memory live as long as the test, so several collect() calls in one test share them.
// f is declared before deps because deps is built from it.
class CPUProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.sys.physicalCount = success(4);
    f.sys.logicalCount = success(4);
    // A non-zero load keeps uptime from being asked in tests that are about something else. The
    // CPU shares are left for each test to set.
    f.sys.load = success(sysinfo::LoadAvg{1.5, 1.25, 1.0});
  }

  Result<CPUStatus> collect() { return collectCPU(deps, topology, failures); }

  FakeDeps f;
  Deps deps = f.deps();
  TopologyCache topology;
  ToolFailureMemory failures;
};

// The exporter's way: busy shares from the mode times against the previous reading, with no
// sample of the facility's (cpuPercents stays unset: asked, it would fail).
TEST_F(CPUProbeTest, SinceThePreviousReadingWithoutAWait) {
  CPUTimesSampler since;
  // A Mac's four modes, and a Linux CPU whose I/O wait counts as idle.
  const std::vector<CPUTimes> first = {{0, 10, 0, 10, 80}, {1, 0, 0, 0, 100, 0, 0, 0, 0, true}};
  // For CPU 0 the times grow by 3, 1 and 2 busy and 4 idle: 6 of 10, or 60 percent. For CPU 1 all
  // times together grow by 10, of which 2 idle and 1 waiting for I/O count as not busy, which
  // leaves 70 percent. Usage is the mean of the two, 65.
  const std::vector<CPUTimes> second = {{0, 13, 1, 12, 84}, {1, 5, 0, 1, 102, 1, 0.5, 0.25, 0.25, true}};

  // The sampler has nothing to compare with yet, so the probe turns to ps, which has no scripted
  // reply. This is the one ps run counted at the end. The reading itself is kept as the baseline
  // for the next call.
  Result<CPUStatus> primed = collectCPU(deps, topology, failures, since, first);
  EXPECT_FALSE(primed.ok()) << "the first reading only primes, and no fallback answers here";

  Result<CPUStatus> r = collectCPU(deps, topology, failures, since, second);
  ASSERT_TRUE(r.ok()) << r.err->text();
  EXPECT_THAT(r.value.PerCore, ElementsAre(DoubleEq(60), DoubleEq(70)));
  EXPECT_DOUBLE_EQ(r.value.Usage, 65);
  EXPECT_FALSE(r.value.PerCoreEstimated);
  EXPECT_EQ(f.runner.timesRun("ps"), 1) << "only the primed reading fell back";
}

TEST(CPUTimesSampler, ReadingsThatCannotBeComparedGiveNoShares) {
  struct Case {
    const char* what;
    std::vector<CPUTimes> before, after;
  };
  // Readings are comparable only if they list the same CPUs. The second case has equal lengths but
  // CPU 2 where CPU 1 was, so comparing the sizes alone would let it through.
  const Case cases[] = {
      {"a CPU came", {{0, 1, 0, 1, 8}}, {{0, 2, 0, 2, 16}, {1, 1, 0, 1, 1}}},
      {"another CPU in its place", {{0, 1, 0, 1, 8}, {1, 1, 0, 1, 8}}, {{0, 2, 0, 2, 16}, {2, 2, 0, 2, 16}}},
  };
  for (const Case& c : cases) {
    CPUTimesSampler since;
    // The earlier reading is planted directly, which spares a priming call.
    since.prev = c.before;
    EXPECT_FALSE(since.busySince(c.after).ok()) << c.what;
    EXPECT_EQ(since.prev.size(), c.after.size()) << c.what << ": the later reading is kept for the next";
  }

  // No time passed, or a counter went back (the CPU was reset): 0, never negative or NaN.
  EXPECT_EQ(busyPercentBetween({0, 1, 0, 1, 8}, {0, 1, 0, 1, 8}), 0);
  // Every counter fell: busy time by 8 and the total by 80. Dividing the two negative differences
  // would give a believable 10 percent, so a fall has to be detected before the division.
  EXPECT_EQ(busyPercentBetween({0, 5, 0, 5, 80}, {0, 1, 0, 1, 8}), 0);
  // Only the idle time fell, by 1, while busy time rose by 2. The total rose by 1, and the plain
  // quotient would be 200 percent.
  EXPECT_EQ(busyPercentBetween({0, 1, 0, 1, 8}, {0, 2, 0, 2, 7}), 0);
  // An all-zero reading is a valid baseline: 1 busy out of 4 passed gives 25.
  EXPECT_DOUBLE_EQ(busyPercentBetween({0, 0, 0, 0, 0}, {0, 1, 0, 0, 3}), 25);
}

TEST_F(CPUProbeTest, FacilityFiguresAreTakenAsTheyCome) {
  // The figures disagree on purpose of the check: 10 logical CPUs but four shares, and a split of
  // 8 and 4 against 8 physical cores. The probe reconciles none of them. Usage is the mean of the
  // shares given, (10 + 20 + 30 + 40) / 4 = 25.
  f.sys.physicalCount = success(8);
  f.sys.logicalCount = success(10);
  f.sys.cpuPercents = success(std::vector<double>{10, 20, 30, 40});
  f.runner.on("sysctl", kSysctl, readFixture("cpu/sysctl_perflevel_pe.txt"));

  Result<CPUStatus> r = collect();
  ASSERT_TRUE(r.ok());
  EXPECT_DOUBLE_EQ(r.value.Usage, 25);
  EXPECT_THAT(r.value.PerCore, ElementsAre(10, 20, 30, 40));
  EXPECT_FALSE(r.value.PerCoreEstimated);
  EXPECT_EQ(r.value.CoreCount, 8);
  EXPECT_EQ(r.value.LogicalCPU, 10);
  EXPECT_DOUBLE_EQ(r.value.Load1, 1.5);
  EXPECT_DOUBLE_EQ(r.value.Load5, 1.25);
  EXPECT_DOUBLE_EQ(r.value.Load15, 1.0);
  EXPECT_EQ(r.value.PCoreCount, 8);
  EXPECT_EQ(r.value.ECoreCount, 4);
  EXPECT_EQ(f.runner.timesRun("ps"), 0);
  EXPECT_EQ(f.runner.timesRun("uptime"), 0);
}

TEST_F(CPUProbeTest, CountsFallBackToTheProcesssCPUsAndLogicalIsAtLeastOne) {
  std::int64_t available = 3;
  // Captured by reference, so the later assignment of 0 reaches the probe without rebuilding deps.
  // Each collect() has to run while this local is alive.
  deps.availableCPUs = [&available] { return available; };
  // A physical count of 0 is treated as unknown and replaced by the 3 available CPUs, although the
  // call succeeded.
  f.sys.physicalCount = success(0);
  f.sys.logicalCount = success(-3);  // not 0 and no error, so no substitute: raised to 1
  f.sys.cpuPercents = success(std::vector<double>{50});
  EXPECT_EQ(collect().value.CoreCount, 3);
  EXPECT_EQ(collect().value.LogicalCPU, 1);

  f.sys.physicalCount = failure<int>(Error("no count"));
  f.sys.logicalCount = failure<int>(Error("no count"));
  Result<CPUStatus> r = collect();
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value.CoreCount, 3);
  EXPECT_EQ(r.value.LogicalCPU, 3);

  available = 0;  // not even the machine's count is known
  r = collect();
  // The core count may stay 0, whereas the logical count is raised to 1.
  EXPECT_EQ(r.value.CoreCount, 0);
  EXPECT_EQ(r.value.LogicalCPU, 1);
}

TEST_F(CPUProbeTest, PsEstimateStandsInWhenTheFacilityCannotMeasure) {
  f.runner.on("ps", kPS, readFixture("cpu/ps_pcpu_header_mixed.txt"));
  // An error and a successful but empty list both mean that there is no measurement, and both lead
  // to ps. The 15.5 percent summed from its output is spread evenly over the four logical CPUs,
  // 3.875 each, and the record is marked as estimated.
  for (auto facility : {failure<std::vector<double>>(Error("cpu times unavailable")), success(std::vector<double>{})}) {
    f.sys.cpuPercents = facility;
    Result<CPUStatus> r = collect();
    ASSERT_TRUE(r.ok());
    EXPECT_DOUBLE_EQ(r.value.Usage, 15.5);
    EXPECT_THAT(r.value.PerCore, ElementsAre(3.875, 3.875, 3.875, 3.875));
    EXPECT_TRUE(r.value.PerCoreEstimated);
    EXPECT_DOUBLE_EQ(r.value.Load1, 1.5);  // the rest of the record is filled as usual
  }
  auto calls = f.runner.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().name, "ps");
  EXPECT_TRUE(calls.front().hadDeadline);
}

TEST_F(CPUProbeTest, BothUtilisationSourcesFailingGivesAnAllZeroRecord) {
  struct Case {
    const char* name;
    Result<std::vector<double>> facility;
    bool psRuns;
    std::string psOut;
    std::string wantErr;
  };
  // One digit more than the 65536 bytes a line may have, so the line reader gives up although ps
  // itself succeeded.
  const std::string tooLong = "%CPU\n" + std::string(64 * 1024 + 1, '1') + "\n";
  // When both sources fail, the facility's own error is reported if there is one. An empty list
  // brings no error, so the one from ps is passed on, prefixed "ps: " if the run failed and "ps
  // output: " if its text could not be read.
  const Case cases[] = {
      {"facility error wins", failure<std::vector<double>>(Error("cpu times unavailable")), false, "",
       "cpu times unavailable"},
      {"empty list: the runner's error, naming the tool", success(std::vector<double>{}), false, "", "ps: ps failed"},
      {"empty list: the line reader's error", success(std::vector<double>{}), true, tooLong,
       "ps output: line too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeps g;
    // Counts, load and the sysctl reply are all valid here, so the zeros expected below show that
    // the record is given up as a whole and not returned half filled.
    g.sys.physicalCount = success(4);
    g.sys.logicalCount = success(4);
    g.sys.load = success(sysinfo::LoadAvg{1, 2, 3});
    g.sys.cpuPercents = c.facility;
    if (c.psRuns) {
      g.runner.on("ps", kPS, c.psOut);
    } else {
      g.runner.fail("ps", kPS, "ps failed");
    }
    g.runner.on("sysctl", kSysctl, readFixture("cpu/sysctl_perflevel_pe.txt"));
    Deps d = g.deps();
    TopologyCache cache;
    ToolFailureMemory failures;
    Result<CPUStatus> r = collectCPU(d, cache, failures);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err->text(), c.wantErr);
    EXPECT_EQ(r.value.LogicalCPU, 0);
    EXPECT_EQ(r.value.CoreCount, 0);
    EXPECT_DOUBLE_EQ(r.value.Load1, 0);
    EXPECT_EQ(r.value.PCoreCount, 0);
    EXPECT_TRUE(r.value.PerCore.empty());
    EXPECT_EQ(g.runner.timesRun("sysctl"), 0);  // it stops at once
  }
}

TEST(ParsePSCPU, SumsClampsAndSplitsEvenly) {
  struct Case {
    const char* name;
    std::string out;
    std::int64_t logical;
    double usage;
    std::size_t entries;
  };
  // The ceiling is 100 percent per logical CPU: 500 + 450 = 950 on 8 CPUs becomes 800, or 100
  // each. The floor is 0, so -30 + 10 gives 0. With a logical count of 0 there is still one entry,
  // which also avoids a division by zero, and no ceiling of 0 cuts the 80. A first line that is a
  // number is summed like the others.
  const Case cases[] = {
      {"sum above the ceiling", "%CPU\n500.0\n450.0\n", 8, 800, 8},
      {"header only", readFixture("cpu/ps_pcpu_header_only.txt"), 6, 0, 6},
      {"first line a number", "7.5\n2.5\n", 2, 10, 2},
      {"lower-case header", "pcpu\n4\n", 1, 4, 1},
      {"blank lines before the header", "\n  \n%CPU\n4\n", 1, 4, 1},
      {"negative sum", "%CPU\n-30\n10\n", 2, 0, 2},
      {"crlf lines", "%CPU\r\n1.5\r\n2.5\r\n", 4, 4, 4},
      {"no logical count", "%CPU\n80\n", 0, 80, 1},
      {"not-a-number lines ignored", "%CPU\nnan\nabc\n1.0.0\n3\n", 2, 3, 2},
      {"nothing at all", "", 3, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<CPUEstimate> r = parsePSCPU(c.out, c.logical);
    ASSERT_TRUE(r.ok());
    EXPECT_DOUBLE_EQ(r.value.usage, c.usage);
    ASSERT_EQ(r.value.perCore.size(), c.entries);
    EXPECT_THAT(r.value.perCore, Each(DoubleEq(c.usage / static_cast<double>(c.entries))));
  }
}

TEST(ParsePSCPU, RefusesALineLongerThan64KiB) {
  // The limit is inclusive: a line of exactly 65536 bytes is read, and being blank it adds
  // nothing.
  const std::string atLimit(64 * 1024, ' ');
  EXPECT_TRUE(parsePSCPU("%CPU\n" + atLimit + "\n5\n", 1).ok());
  // The 5 has already been read when the overlong line turns up. It is thrown away with the rest,
  // so that a partial sum is not taken for a usage figure.
  Result<CPUEstimate> r = parsePSCPU("%CPU\n5\n" + atLimit + " \n", 1);
  ASSERT_FALSE(r.ok());
  EXPECT_DOUBLE_EQ(r.value.usage, 0);
  EXPECT_TRUE(r.value.perCore.empty());
  EXPECT_FALSE(parsePSCPU("%CPU\n" + atLimit + "9", 1).ok());  // last line, no newline
}

TEST(ParseUptimeLoad, FindsTheThreeAveragesAfterTheLastMarker) {
  struct Case {
    const char* name;
    std::string out;
    bool ok;
    double l1, l5, l15;
  };
  // The search tries "load averages:" before "load average:" and takes the last place where the
  // marker found stands. That is why 1 2 3 beats 7 8 9 in the mixed case even though the singular
  // marker comes later. After the marker, commas, semicolons and words are passed over until three
  // numbers are found: ";0.5; ,, 0.25,, 0.125;" gives 0.5, 0.25 and 0.125.
  const Case cases[] = {
      {"macOS", readFixture("cpu/uptime_macos.txt"), true, 2.51, 1.98, 1.73},
      {"Linux, commas", readFixture("cpu/uptime_linux.txt"), true, 1.5, 1.2, 1.0},
      {"commas then more words", "up 2 days, load average: 1.50, 1.20, 1.00, and more 4 5", true, 1.5, 1.2, 1.0},
      {"semicolons and stray commas", "load averages: ;0.5; ,, 0.25,, 0.125;", true, 0.5, 0.25, 0.125},
      {"last occurrence wins", "load averages: 9 9 9 load averages: 1 2 3", true, 1, 2, 3},
      {"plural marker tried first", "load averages: 1 2 3 ... load average: 7 8 9", true, 1, 2, 3},
      {"words between numbers skipped", "load average: 1 x 2 y 3", true, 1, 2, 3},
      {"only two numbers", "load averages: 1.50 1.20", false, 0, 0, 0},
      {"no marker", "10:15 up 3 days, 4 users", false, 0, 0, 0},
      {"marker at the very end", "load average:", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<sysinfo::LoadAvg> r = parseUptimeLoad(c.out);
    ASSERT_EQ(r.ok(), c.ok);
    // A failed parse has no averages to compare.
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(r.value.load1, c.l1);
    EXPECT_DOUBLE_EQ(r.value.load5, c.l5);
    EXPECT_DOUBLE_EQ(r.value.load15, c.l15);
  }
  // The two errors tell text without any marker from a marker followed by fewer than three
  // numbers.
  EXPECT_EQ(parseUptimeLoad("4 users").err->text(), "load averages not found in uptime output");
  EXPECT_EQ(parseUptimeLoad("load average: 1").err->text(), "could not parse load averages from uptime output");
}

TEST_F(CPUProbeTest, UptimeReplacesMissingOrZeroLoadAverages) {
  f.sys.cpuPercents = success(std::vector<double>{5});
  f.runner.on("uptime", {}, readFixture("cpu/uptime_macos.txt"));

  // A successful answer of three zeros is treated like a missing one, so uptime is run for this
  // call and for the failing one after it, two runs in all.
  f.sys.load = success(sysinfo::LoadAvg{0, 0, 0});
  EXPECT_DOUBLE_EQ(collect().value.Load5, 1.98);
  f.sys.load = failure<sysinfo::LoadAvg>(Error("no load"));
  EXPECT_DOUBLE_EQ(collect().value.Load15, 1.73);
  EXPECT_EQ(f.runner.timesRun("uptime"), 2);

  f.sys.load = success(sysinfo::LoadAvg{0, 0, 0.5});  // not all zero: uptime is not asked
  EXPECT_DOUBLE_EQ(collect().value.Load15, 0.5);
  EXPECT_EQ(f.runner.timesRun("uptime"), 2);
}

TEST_F(CPUProbeTest, AFailingUptimeLeavesTheFacilityValuesAndNoError) {
  f.sys.cpuPercents = success(std::vector<double>{5});
  f.sys.load = success(sysinfo::LoadAvg{0, 0, 0});
  f.runner.on("uptime", {}, "10:15 up 3 days, 4 users\n");
  Result<CPUStatus> r = collect();
  EXPECT_TRUE(r.ok());
  EXPECT_DOUBLE_EQ(r.value.Load1 + r.value.Load5 + r.value.Load15, 0);

  // One number too few rejects the whole line. Load1 stays 0 and does not pick up the 1.50 that
  // could be read.
  f.runner.on("uptime", {}, "load averages: 1.50 1.20\n");
  EXPECT_TRUE(collect().ok());
  EXPECT_DOUBLE_EQ(collect().value.Load1, 0);
}

TEST(FallbackLoadAvgFromUptime, IsNotRunWhenUptimeIsMissing) {
  FakeDeps f;
  Deps deps = f.deps();
  // The tool is looked up before it is run, so the error comes back without a recorded call.
  Result<sysinfo::LoadAvg> r = fallbackLoadAvgFromUptime(deps);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err->text(), "uptime command unavailable");
  EXPECT_TRUE(f.runner.calls().empty());

  // Once a reply is scripted, the tool is found and run. The runner's error text is passed on
  // without a prefix, unlike the one from ps.
  f.runner.fail("uptime", {}, "signal: killed");
  EXPECT_EQ(fallbackLoadAvgFromUptime(deps).err->text(), "signal: killed");
  ASSERT_EQ(f.runner.calls().size(), 1U);
  EXPECT_TRUE(f.runner.calls()[0].hadDeadline);
}

TEST(IsZeroLoad, OnlyWhenAllThreeAreZero) {
  EXPECT_TRUE(isZeroLoad({0, 0, 0}));
  EXPECT_FALSE(isZeroLoad({0, 0, 0.01}));
  EXPECT_FALSE(isZeroLoad({0.01, 0, 0}));
}

TEST(ParseCoreTopology, NamesDecideTheKindAndLevelOneWins) {
  struct Case {
    const char* name;
    std::string out;
    std::int64_t p, e;
    bool ok;
  };
  // The name decides which count a line feeds, not the level. With efficiency first, level 0 gives
  // E = 4 and level 1 gives P = 6. If both levels are named performance, the 4 of level 1
  // overwrites the 6 of level 0 and E stays 0. A count that is no integer becomes 0 without
  // failing the parse, while fewer than four lines do fail it.
  const Case cases[] = {
      {"performance then efficiency", readFixture("cpu/sysctl_perflevel_pe.txt"), 8, 4, true},
      {"efficiency first", "4\nEfficiency\n6\nPerformance\n", 6, 4, true},
      {"both performance", "6\nPerformance\n4\nPerformance\n", 4, 0, true},
      {"neither word", "6\nlevel0\n4\nlevel1\n", 0, 0, true},
      {"count not an integer", "eight\nPerformance\n4\nEfficiency\n", 0, 4, true},
      {"padded lines, extra lines", "  8 \r\n PERFORMANCE \n4\nefficiency cores\nmore\n", 8, 4, true},
      {"fewer than four lines", "8\nPerformance\n4\n", 0, 0, false},
      {"empty", "", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is needed because a split of 0 and 0 is also a valid outcome, for names that
    // contain neither word.
    auto [split, ok] = parseCoreTopology(c.out);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(split.first, c.p);
    EXPECT_EQ(split.second, c.e);
  }
}

TEST(GetCoreTopology, ServesANonZeroSplitForJustUnderTenMinutes) {
  FakeDeps f;
  Deps deps = f.deps();
  TopologyCache cache;
  ToolFailureMemory failures;
  f.runner.on("sysctl", kSysctl, readFixture("cpu/sysctl_perflevel_pe.txt"));

  EXPECT_EQ(getCoreTopology(deps, cache, failures), Split(8, 4));
  EXPECT_EQ(ticks(cache.lastTopologyAt), ticks(f.clock.now()));
  // The scripted reply changes while the cache is fresh, so a premature second read would show up
  // as 6 and 2.
  f.runner.on("sysctl", kSysctl, "6\nPerformance\n2\nEfficiency\n");
  f.clock.advance(seconds(599));
  EXPECT_EQ(getCoreTopology(deps, cache, failures), Split(8, 4));
  EXPECT_EQ(f.runner.timesRun("sysctl"), 1);
  // At exactly 600 seconds the split is already too old, so the limit is exclusive.
  f.clock.advance(seconds(1));
  EXPECT_EQ(getCoreTopology(deps, cache, failures), Split(6, 2));
  EXPECT_EQ(f.runner.timesRun("sysctl"), 2);
  EXPECT_TRUE(f.runner.calls().back().hadDeadline);
}

TEST(GetCoreTopology, AZeroSplitIsStoredButNeverServed) {
  FakeDeps f;
  Deps deps = f.deps();
  TopologyCache cache;
  ToolFailureMemory failures;
  f.runner.on("sysctl", kSysctl, "6\nlevel0\n4\nlevel1\n");
  EXPECT_EQ(getCoreTopology(deps, cache, failures), Split(0, 0));
  EXPECT_EQ(ticks(cache.lastTopologyAt), ticks(f.clock.now()));
  // No time has passed and the stamp is fresh, yet sysctl is run a second time: a stored split of
  // 0 and 0 does not count as a cached answer.
  EXPECT_EQ(getCoreTopology(deps, cache, failures), Split(0, 0));
  EXPECT_EQ(f.runner.timesRun("sysctl"), 2);
}

TEST(GetCoreTopology, FailuresLeaveTheCacheAlone) {
  for (bool toolFails : {true, false}) {
    SCOPED_TRACE(toolFails ? "sysctl fails" : "three lines");
    FakeDeps f;
    Deps deps = f.deps();
    TopologyCache cache;
    ToolFailureMemory failures;
    f.runner.on("sysctl", kSysctl, readFixture("cpu/sysctl_perflevel_pe.txt"));
    getCoreTopology(deps, cache, failures);
    const TimePoint readAt = f.clock.now();

    // Ages the stored split to the limit. Without this step the cache would answer and the failing
    // reply would go unused.
    f.clock.advance(seconds(600));
    if (toolFails) {
      f.runner.fail("sysctl", kSysctl, "sysctl: unknown oid 'hw.perflevel0.logicalcpu'");
    } else {
      f.runner.on("sysctl", kSysctl, "8\nPerformance\n4\n");
    }
    // The caller gets 0 and 0, not the expired 8 and 4. The stored values and their stamp stay as
    // the first read left them, so a failure neither erases the split nor makes it look fresh.
    EXPECT_EQ(getCoreTopology(deps, cache, failures), Split(0, 0));
    EXPECT_EQ(cache.cachedP, 8);
    EXPECT_EQ(cache.cachedE, 4);
    EXPECT_EQ(ticks(cache.lastTopologyAt), ticks(readAt));
  }
}

}  // namespace
}  // namespace dorvik
