// The collection cycle: twelve concurrent tasks, the merged error, the hardware and
// Bluetooth reuse periods, and a snapshot even when everything fails.
#include "collect/collector.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/hardware.hpp"
#include "collect/health.hpp"
#include "records/probe_status.hpp"
#include "support/fake_deps.hpp"
#include "support/time_ticks.hpp"
#include "support/units.hpp"

namespace dorvik {
namespace {

using dorvik::testing::ticks;
using std::chrono::seconds;
using ::testing::Contains;
using testing::FakeDeps;
using testing::readFixture;

using testing::GiB;
// Argument list of the hardware report. The fake runner's call counts are looked up by tool name
// and arguments together, so the tests that count reads need exactly this list.
const std::vector<std::string> kProfiler = {"SPHardwareDataType"};
const std::vector<std::string> kPowerReport = {"SPPowerDataType"};

// Cuts a merged error text back into the texts it was joined from: "a; b" gives "a" and "b". Empty
// text gives one empty part, not none, and an error whose own text contains "; " would come out as
// several parts.
std::vector<std::string> splitMerged(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The search runs in the condition and the step jumps over the two separator characters, so when
  // nothing more is found `start` stands at the tail, which is added after the loop.
  for (std::size_t at; (at = text.find("; ", start)) != std::string::npos; start = at + 2) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A machine on which every probe succeeds.
void healthyMachine(FakeDeps& f) {
  // The uptime is 90061 s = 86400 + 3600 + 60 + 1, one of each unit, which the healthy-cycle test
  // expects as "1d 1h 1m" with the odd second dropped.
  f.sys.host = success(sysinfo::HostInfo{"studio", "darwin", "14.5", 90061, 412});
  f.sys.physicalCount = success(8);
  f.sys.logicalCount = success(8);
  // The eight shares add up to 200, so the average the tests expect as total usage is 200 / 8 =
  // 25.
  f.sys.cpuPercents = success(std::vector<double>{10, 20, 30, 40, 10, 20, 30, 40});
  f.sys.load = success(sysinfo::LoadAvg{2, 1.5, 1});
  f.sys.vm = success(sysinfo::VirtualMemory{16 * GiB, 8 * GiB, 50});
  f.sys.swap = success(sysinfo::SwapMemory{});
  // Empty lists wrapped in success mean "read, and there is nothing". They have to be set because
  // an untouched fake answers with a failure, which would count against the probe.
  f.sys.parts = success(std::vector<sysinfo::Partition>{});
  f.sys.diskIO = success(std::map<std::string, sysinfo::DiskIOCounters>{});
  f.sys.netIO = success(std::vector<sysinfo::NetIOCounters>{});
  f.sys.ifaces = success(std::vector<sysinfo::InterfaceAddrs>{});
  f.sys.temps = success(std::vector<sysinfo::TemperatureSensor>{});
  f.runner.on("system_profiler", kProfiler, readFixture("hardware/sp_hardware_apple.txt"));
  f.runner.on("sw_vers", {"-productVersion"}, "14.5\n");
}

// A single error is passed on without a cause. From the second one on, the texts are joined and
// the cause is the error added last, replaced at each further add.
TEST(ErrorMerger, JoinsTextsInArrivalOrderAndKeepsTheNewestAsCause) {
  ErrorMerger merged;
  EXPECT_FALSE(merged.result().has_value());

  merged.add(Error("first"));
  ASSERT_TRUE(merged.result().has_value());
  EXPECT_EQ(merged.result()->text(), "first");
  EXPECT_EQ(merged.result()->cause, nullptr);

  // This error brings a cause of its own, which must not surface in the merged one: once "third"
  // is added, the cause is "third" and nothing hangs below it.
  merged.add(Error("second", Error("root of second")));
  merged.add(Error("third"));
  MaybeError err = merged.result();
  EXPECT_EQ(err->text(), "first; second; third");
  ASSERT_NE(err->cause, nullptr);
  EXPECT_EQ(err->cause->text(), "third");
  EXPECT_EQ(err->cause->cause, nullptr);
}

// Arrival order is up to the scheduler here, so the test looks at the set of texts. Eight parts
// that include eight different texts mean each was kept exactly once, with none lost or torn by a
// race.
TEST(ErrorMerger, KeepsWhatEveryConcurrentTaskAdds) {
  ErrorMerger merged;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&merged, i] { merged.add(Error("task " + std::to_string(i))); });
  }
  // Joining before the result is read makes sure that each add has finished; reading earlier could
  // miss some of them.
  for (auto& t : threads) t.join();
  std::vector<std::string> parts = splitMerged(merged.result()->text());
  ASSERT_EQ(parts.size(), 8U);
  for (int i = 0; i < 8; ++i) EXPECT_THAT(parts, Contains("task " + std::to_string(i)));
}

TEST(NewCollector, StartsEmpty) {
  FakeDeps f;
  auto c = NewCollector(f.deps());
  EXPECT_FALSE(c->hasStatic);
  // The zero time stands for "not read yet" in the collector and its caches. Times are compared
  // through ticks(), as plain counts.
  EXPECT_EQ(ticks(c->lastHWAt), ticks(kZeroTime));
  EXPECT_EQ(ticks(c->caches.bluetooth.lastBTAt), ticks(kZeroTime));
  EXPECT_EQ(ticks(c->caches.network.lastNetAt), ticks(kZeroTime));
  EXPECT_EQ(ticks(c->caches.gpu.lastGPUAt), ticks(kZeroTime));
  EXPECT_EQ(ticks(c->caches.diskIO.lastDiskAt), ticks(kZeroTime));
  EXPECT_TRUE(c->caches.network.prevNet.empty());
  EXPECT_TRUE(c->caches.bluetooth.lastBT.empty());
  EXPECT_TRUE(c->caches.gpu.cachedGPU.empty());
  EXPECT_EQ(c->caches.diskIO.prevDiskIO.readBytes, 0U);
  EXPECT_EQ(c->caches.processes.prevProcs.takenAt, 0U);
  EXPECT_TRUE(c->caches.processes.prevProcs.procs.empty());
  // The collector holds a pointer to the fake clock, not a copy of it, which is why advancing
  // f.clock between cycles is enough to age its caches in the tests below.
  EXPECT_EQ(c->deps.clock, &f.clock);
}

TEST(Collect, AHealthyCycleFillsTheSnapshotAndReportsNoError) {
  FakeDeps f;
  healthyMachine(f);
  auto c = NewCollector(f.deps());

  auto [snap, err] = c->Collect();
  // The message after << is evaluated only when the expectation fails, so err->text() is not
  // called on an empty optional in the passing case.
  EXPECT_FALSE(err.has_value()) << err->text();
  EXPECT_EQ(ticks(snap.CollectedAt), ticks(f.clock.now()));
  EXPECT_EQ(snap.Host, "studio");
  EXPECT_EQ(snap.Platform, "darwin 14.5");
  EXPECT_EQ(snap.Uptime, "1d 1h 1m");
  EXPECT_EQ(snap.Procs, 412U);
  EXPECT_DOUBLE_EQ(snap.CPU.Usage, 25);
  EXPECT_EQ(snap.CPU.LogicalCPU, 8);
  EXPECT_EQ(snap.Memory.Total, 16 * GiB);
  EXPECT_EQ(snap.Hardware.CPUModel, "Apple M2 Pro");
  EXPECT_EQ(snap.Hardware.TotalRAM, "16.0 GB");  // this cycle's memory total
  EXPECT_EQ(snap.Hardware.OSVersion, "macOS 14.5");
  EXPECT_EQ(snap.Thermal.GPUTemp, 0);
  EXPECT_EQ(snap.Thermal.FanCount, 0);

  // Recomputing the score from the snapshot's own fields ties it to the readings of the same
  // cycle: a score taken before the tasks had filled them in could differ.
  HealthScore want = calculateHealthScore(snap.CPU, snap.Memory, snap.Disks, snap.DiskIO, snap.Thermal);
  EXPECT_EQ(snap.HealthScore, want.score);
  EXPECT_EQ(snap.HealthScoreMsg, want.msg);
  EXPECT_EQ(snap.HealthScore, 100);  // CPU 25 % and memory 50 % are still free of penalty
  EXPECT_EQ(snap.HealthScoreMsg, "Excellent");
}

// Beside the rates, the cycle hands on the cumulative counters it measured them from: on the
// first cycle too, whose rates are all 0, per disk, and for every interface.
TEST(Collect, CarriesTheCountersBesideTheRates) {
  FakeDeps f;
  healthyMachine(f);
  // Replaces the facility's disk and network answers; between cycles only disk0's bytes read and
  // en0's bytes received change. The facility gives disk times in nanoseconds, so 1'500'000'000 is
  // expected as 1.5 s and 250'000'000 as 0.25 s. disk4 leaves its trailing fields at their
  // defaults, hence its busy time is not known.
  auto counters = [&](std::uint64_t read, std::uint64_t recv) {
    f.sys.diskIO = success(std::map<std::string, sysinfo::DiskIOCounters>{
        {"disk0", {"disk0", read, 2000, 30, 40, 1'500'000'000, 250'000'000, 3'000'000'000, true}},
        {"disk4", {"disk4", 5, 6, 7, 8}}});
    // For en0 the fields are bytes sent and received, packets sent and received, errors in and
    // out, then drops in and out. The final false says that the 0 for outgoing drops is not a
    // measured value.
    f.sys.netIO = success(std::vector<sysinfo::NetIOCounters>{{"lo0", 1, 1, 1, 1},
                                                              {"en0", 100, recv, 10, 20, 1, 2, 3, 0, false},
                                                              {"utun3", 9, 9, 9, 9},
                                                              {"en5", 3, 4, 5, 6}});
  };
  auto c = NewCollector(f.deps());

  counters(1000, 500);
  MetricsSnapshot first = c->Collect().first;
  // A rate needs two readings. With only one, the disk rate stays 0 and the network list is empty,
  // while the counters are already complete.
  EXPECT_EQ(first.DiskIO.ReadRate, 0);
  EXPECT_TRUE(first.Network.empty());
  ASSERT_EQ(first.Counters.Disks.size(), 2U);
  EXPECT_EQ(first.Counters.Disks[0].Name, "disk0");
  EXPECT_EQ(first.Counters.Disks[0].ReadBytes, 1000U);
  EXPECT_EQ(first.Counters.Disks[0].WriteBytes, 2000U);
  EXPECT_EQ(first.Counters.Disks[0].Reads, 30U);
  EXPECT_EQ(first.Counters.Disks[1].Writes, 8U);
  EXPECT_DOUBLE_EQ(first.Counters.Disks[0].ReadSeconds, 1.5);
  EXPECT_DOUBLE_EQ(first.Counters.Disks[0].WriteSeconds, 0.25);
  EXPECT_DOUBLE_EQ(first.Counters.Disks[0].BusySeconds, 3);
  EXPECT_TRUE(first.Counters.Disks[0].BusyKnown);
  EXPECT_FALSE(first.Counters.Disks[1].BusyKnown);
  ASSERT_EQ(first.Counters.Network.size(), 4U) << "loopback and the tunnel too";
  EXPECT_EQ(first.Counters.Network[1].Name, "en0");
  EXPECT_EQ(first.Counters.Network[1].BytesRecv, 500U);
  EXPECT_EQ(first.Counters.Network[1].BytesSent, 100U);
  EXPECT_EQ(first.Counters.Network[1].PacketsRecv, 20U);
  EXPECT_EQ(first.Counters.Network[1].PacketsSent, 10U);
  EXPECT_EQ(first.Counters.Network[1].ErrorsRecv, 1U);
  EXPECT_EQ(first.Counters.Network[1].ErrorsSent, 2U);
  EXPECT_EQ(first.Counters.Network[1].DropsRecv, 3U);
  EXPECT_FALSE(first.Counters.Network[1].DropsSentKnown);
  EXPECT_EQ(first.Counters.Network[3].Name, "en5");

  f.clock.advance(seconds(1));
  // One second later disk0 has read 2 * 1048576 bytes more and en0 has received 1048576 more,
  // which gives rates of exactly 2 and 1 MB/s.
  counters(1000 + 2 * 1048576, 500 + 1048576);
  MetricsSnapshot second = c->Collect().first;
  EXPECT_DOUBLE_EQ(second.DiskIO.ReadRate, 2);
  ASSERT_FALSE(second.Network.empty());
  // Only en0's counters moved, so a rate of 1 must be en0's. It is at index 0 here but at index 1
  // among the counters, because the two lists do not hold the same interfaces: do not use one's
  // index in the other.
  EXPECT_DOUBLE_EQ(second.Network[0].RxRateMBs, 1);
  EXPECT_EQ(second.Counters.Disks[0].ReadBytes, 1000U + 2 * 1048576);
  EXPECT_EQ(second.Counters.Network[1].BytesRecv, 500U + 1048576);

  // Counters the facility could not read are not there, rather than 0.
  f.clock.advance(seconds(1));
  // The previous cycle had counters for both, so empty lists afterwards also show that old values
  // are not carried over into a cycle whose read failed.
  f.sys.diskIO = failure<std::map<std::string, sysinfo::DiskIOCounters>>(Error("no disks"));
  f.sys.netIO = failure<std::vector<sysinfo::NetIOCounters>>(Error("no interfaces"));
  MetricsSnapshot third = c->Collect().first;
  EXPECT_TRUE(third.Counters.Disks.empty());
  EXPECT_TRUE(third.Counters.Network.empty());
}

// The exporter's options: probes switched off run nothing, and the busy shares come from the
// CPUs' mode times since the previous cycle instead of a sample.
TEST(Collect, OptionsSwitchProbesOffAndTakeTheCPUSinceTheLastCycle) {
  // Counts the runs that belong to the GPU and Bluetooth probes, recognised by tool name or, for
  // system_profiler, by the report asked for. A call adds at most one, however many of its
  // arguments match.
  auto probeCalls = [](const testing::FakeRunner& runner) {
    int n = 0;
    for (const auto& call : runner.calls()) {
      bool probe = call.name == "nvidia-smi" || call.name == "bluetoothctl";
      for (const std::string& a : call.args) probe = probe || a == "SPDisplaysDataType" || a == "SPBluetoothDataType";
      n += probe ? 1 : 0;
    }
    return n;
  };
  FakeDeps on;
  healthyMachine(on);
  NewCollector(on.deps())->Collect();
  // The control case: with default options the same machine does run these probes. Without it, the
  // zero expected further down would also hold if the helper recognised nothing.
  EXPECT_GT(probeCalls(on.runner), 0);
  EXPECT_EQ(on.sys.procSamplesSeen.size(), 1U);

  FakeDeps off;
  healthyMachine(off);
  // Makes a sampled reading fail, so the per-core shares expected below can only have come from
  // the mode times.
  off.sys.cpuPercents = failure<std::vector<double>>(Error("a sample is not taken"));
  auto times = [&](double busy) {
    // The first CPU busy all the time, the second idle all the time.
    off.sys.cpuModeTimes = success(std::vector<sysinfo::CPUModeTimes>{{0, busy, 0, 0, 100}, {1, 0, 0, 0, 100 + busy}});
  };
  auto c = NewCollector(off.deps());
  c->options.gpu = false;
  c->options.bluetooth = false;
  c->options.processes = false;
  c->options.cpuSinceLastCycle = true;
  times(10);
  // Stores the mode times of the first call as the baseline, so it has to come before times(20).
  // From there the first CPU gains 10 busy and 0 idle, 10 / 10 = 100 %, and the second gains 0
  // busy and 10 idle (110 to 120), which is 0 %.
  c->caches.cpuTimes.prime(off.sys);
  times(20);
  const MetricsSnapshot snap = c->Collect().first;
  EXPECT_EQ(probeCalls(off.runner), 0);
  EXPECT_TRUE(off.sys.procSamplesSeen.empty()) << "the process list is not read";
  EXPECT_TRUE(snap.TopProcesses.empty());
  // The host answer still carries 412 processes, so this 0 comes from the switched-off option and
  // not from a failed read.
  EXPECT_EQ(snap.Procs, 0U) << "the count goes with the process list";
  EXPECT_EQ(snap.Host, "studio");
  EXPECT_TRUE(snap.GPU.empty());
  EXPECT_TRUE(snap.Bluetooth.empty());
  EXPECT_THAT(snap.CPU.PerCore, ::testing::ElementsAre(::testing::DoubleEq(100), ::testing::DoubleEq(0)));
  ASSERT_EQ(snap.Counters.CPU.size(), 2U);
  // The counter is the cumulative 20, not the 10 gained since the baseline.
  EXPECT_DOUBLE_EQ(snap.Counters.CPU[0].User, 20);
}

TEST(Collect, EveryProbeFailingStillGivesASnapshot) {
  FakeDeps f;  // every facility answer fails and no tool is on the search path
  auto c = NewCollector(f.deps());

  auto [snap, err] = c->Collect();
  ASSERT_TRUE(err.has_value());
  std::vector<std::string> parts = splitMerged(err->text());
  // Which task finishes first is not fixed, so the texts are looked for anywhere in the merged
  // error.
  EXPECT_THAT(parts, Contains("cpu times unavailable"));
  EXPECT_THAT(parts, Contains("virtual memory unavailable"));
  // Readings left at zero by failed probes cost no points, so a score of 100 does not by itself
  // mean that anything was measured. The error and the probe statuses tell the two cases apart.
  EXPECT_EQ(snap.HealthScore, 100);
  EXPECT_EQ(snap.HealthScoreMsg, "Excellent");
  EXPECT_EQ(ticks(snap.CollectedAt), ticks(f.clock.now()));
  EXPECT_EQ(snap.Host, "");
  EXPECT_EQ(snap.Platform, "");
  EXPECT_EQ(snap.Uptime, "");
  EXPECT_EQ(snap.Procs, 0U);
  EXPECT_EQ(snap.CPU.LogicalCPU, 0);
  EXPECT_EQ(snap.Memory.Total, 0U);
  EXPECT_EQ(snap.Hardware.Model, "");
  EXPECT_EQ(snap.Hardware.TotalRAM, "0 B");
  EXPECT_EQ(snap.Hardware.DiskSize, "Unknown");
  EXPECT_EQ(snap.Hardware.OSVersion, "");

  // The failed hardware read counts as a refresh: it is not repeated a second later.
  EXPECT_TRUE(c->hasStatic);
  EXPECT_EQ(ticks(c->lastHWAt), ticks(f.clock.now()));
  f.clock.advance(seconds(1));
  c->Collect();
  // The fake counts a run even when it has no answer for it, so 1 after two cycles means that the
  // second cycle did not ask again.
  EXPECT_EQ(f.runner.timesRun("system_profiler", kProfiler), 1);
}

// Delegates to the fake, but nvidia-smi takes at least `delay` before the fake answers.
class SlowNvidiaRunner final : public exec::Runner {
 public:
  // Keeps a reference to the fake, which must therefore outlive this runner.
  SlowNvidiaRunner(testing::FakeRunner& fake, std::chrono::milliseconds delay) : fake_(fake), delay_(delay) {}
  exec::CmdOutput runCmd(const exec::Context& ctx, const std::string& name,
                         const std::vector<std::string>& args) override {
    if (name == "nvidia-smi") std::this_thread::sleep_for(delay_);
    // Passing the call on keeps the fake's record of runs complete, so calls made through the
    // wrapper can still be counted.
    return fake_.runCmd(ctx, name, args);
  }
  bool commandExists(const std::string& name) override { return fake_.commandExists(name); }

 private:
  testing::FakeRunner& fake_;
  std::chrono::milliseconds delay_;
};

// The counterpart to a machine without sensors: an ordinary read error makes the probe fail and
// its text is kept in the status, whereas the special text kNoTemperatureSensors in the next test
// counts as success.
TEST(Collect, SensorsThatCannotBeReadAreAFailedProbe) {
  FakeDeps f;
  healthyMachine(f);
  f.sys.temps = failure<std::vector<sysinfo::TemperatureSensor>>(Error("open /sys/class/hwmon: permission denied"));
  auto c = NewCollector(f.deps());
  auto [snap, err] = c->Collect();
  const auto sensors =
      std::find_if(snap.Probes.begin(), snap.Probes.end(), [](const ProbeStatus& s) { return s.Probe == "sensors"; });
  ASSERT_NE(sensors, snap.Probes.end());
  EXPECT_FALSE(sensors->Success);
  EXPECT_EQ(sensors->Failure, "open /sys/class/hwmon: permission denied");
}

TEST(Collect, EveryTaskReportsItsStatusAndOnlyTheFiveEnterTheMergedError) {
  FakeDeps f;
  healthyMachine(f);
  f.sys.vm = failure<sysinfo::VirtualMemory>(Error("virtual memory unavailable"));
  // An answer with exactly this text means that there is nothing to read. The sensors probe then
  // succeeds with an empty failure text, and the message stays out of the merged error.
  f.sys.temps = failure<std::vector<sysinfo::TemperatureSensor>>(Error(std::string(sysinfo::kNoTemperatureSensors)));
  f.runner.fail("nvidia-smi",
                {"--query-gpu=utilization.gpu,memory.used,memory.total,name", "--format=csv,noheader,nounits"},
                "exit status 9");
  // Declared before the collector, which uses it through a pointer, so it is destroyed after it.
  SlowNvidiaRunner slow(f.runner, std::chrono::milliseconds(20));
  Deps deps = f.deps();
  deps.runner = &slow;
  auto c = NewCollector(deps);

  auto [snap, err] = c->Collect();
  // The names are what readers of the statuses (the exporter) label them by.
  std::vector<std::string> names;
  for (const ProbeStatus& s : snap.Probes) names.push_back(s.Probe);
  // The statuses stand in this fixed order whatever order the tasks finish in, and the indices 1,
  // 6 and 9 below depend on it. A probe added in the middle shifts them.
  EXPECT_THAT(names, ::testing::ElementsAre("cpu", "memory", "disks", "disk_io", "network", "proxy", "batteries",
                                            "thermal", "sensors", "gpu", "bluetooth", "processes"));
  ASSERT_EQ(snap.Probes.size(), 12u);
  const ProbeStatus& memory = snap.Probes[1];
  const ProbeStatus& batteries = snap.Probes[6];
  const ProbeStatus& gpu = snap.Probes[9];
  EXPECT_FALSE(memory.Success);
  EXPECT_EQ(memory.Failure, "virtual memory unavailable");
  EXPECT_FALSE(gpu.Success);
  EXPECT_EQ(gpu.Failure, "nvidia-smi: exit status 9");  // names the tool
  // sleep_for waits at least as long as asked, so a lower bound is reliable; an upper bound would
  // depend on the load of the machine.
  EXPECT_GE(gpu.Duration, std::chrono::milliseconds(20));
  // No battery anywhere and no temperature sensor: a machine without them, not failed probes.
  EXPECT_TRUE(batteries.Success);
  EXPECT_TRUE(snap.Batteries.empty());
  EXPECT_TRUE(snap.Sensors.empty());
  for (const ProbeStatus& s : snap.Probes) {
    // Skips the two expected failures by address. That works because `memory` and `gpu` are
    // references into snap.Probes and the loop variable is one too; a copy in either place would
    // never match.
    if (&s == &memory || &s == &gpu) continue;
    EXPECT_TRUE(s.Success) << s.Probe << ": " << s.Failure;
    EXPECT_EQ(s.Failure, "") << s.Probe;
  }

  ASSERT_TRUE(err.has_value());
  // Exactly these two texts, in either order, since the memory and GPU tasks race to finish.
  EXPECT_THAT(splitMerged(err->text()),
              ::testing::UnorderedElementsAre("virtual memory unavailable", "nvidia-smi: exit status 9"));
}

// Memory's facility call fails at once; CPU's blocks until that has happened and then for the
// length of the real sampling interval, so memory's error is merged first.
class MemoryFailsFirst final : public sysinfo::SystemInfo {
 public:
  explicit MemoryFailsFirst(testing::FakeSysInfo& inner) : inner_(inner) {}

  // Blocks until virtualMemory() has been called, so the two calls must run on different threads.
  // If one thread ran CPU before memory, this wait would never end.
  Result<std::vector<double>> cpuPercent(std::chrono::milliseconds interval, bool perCpu) override {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // The predicate covers a memory call that came before the wait as well as spurious wakeups.
      cv_.wait(lock, [this] { return memoryFailed_; });
    }
    // The flag is raised inside the facility call, before the memory task has received its error.
    // The pause, taken without the lock, leaves that task time to hand the error to the merger.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return inner_.cpuPercent(interval, perCpu);
  }
  Result<sysinfo::VirtualMemory> virtualMemory() override {
    // The answer is fetched before the flag is raised, so the CPU call is released only once the
    // memory result exists.
    Result<sysinfo::VirtualMemory> r = inner_.virtualMemory();
    {
      std::lock_guard<std::mutex> lock(mu_);
      memoryFailed_ = true;
    }
    cv_.notify_all();
    return r;
  }

  // The remaining calls go straight to the fake, so the rest of the cycle sees the healthy
  // machine.
  Result<sysinfo::HostInfo> hostInfo() override { return inner_.hostInfo(); }
  Result<int> cpuCount(bool logical) override { return inner_.cpuCount(logical); }
  Result<sysinfo::LoadAvg> loadAvg() override { return inner_.loadAvg(); }
  Result<sysinfo::SwapMemory> swapMemory() override { return inner_.swapMemory(); }
  Result<std::vector<sysinfo::Partition>> partitions(bool all) override { return inner_.partitions(all); }
  Result<sysinfo::DiskUsage> usage(const std::string& m) override { return inner_.usage(m); }
  Result<std::map<std::string, sysinfo::DiskIOCounters>> diskIOCounters() override { return inner_.diskIOCounters(); }
  Result<std::vector<sysinfo::NetIOCounters>> netIOCounters(bool perNic) override {
    return inner_.netIOCounters(perNic);
  }
  Result<std::vector<sysinfo::InterfaceAddrs>> interfaces() override { return inner_.interfaces(); }
  Result<std::vector<sysinfo::TemperatureSensor>> temperatures() override { return inner_.temperatures(); }
  Result<std::vector<sysinfo::ProcessUsage>> topProcesses(sysinfo::ProcessSample& previous,
                                                          std::size_t limit) override {
    return inner_.topProcesses(previous, limit);
  }

 private:
  testing::FakeSysInfo& inner_;
  std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_ and never reset, so the order is forced only in the first cycle that uses this
  // object.
  bool memoryFailed_ = false;
};

// CPU comes before memory in the list of probes, yet its error is expected second. A merge that
// followed the list instead of the time of finishing would fail here.
TEST(Collect, ErrorsStandInTheOrderTheirTasksFinished) {
  FakeDeps f;
  healthyMachine(f);
  f.sys.cpuPercents = failure<std::vector<double>>(Error("cpu times unavailable"));
  f.sys.vm = failure<sysinfo::VirtualMemory>(Error("virtual memory unavailable"));
  MemoryFailsFirst sys(f.sys);
  Deps deps = f.deps();
  deps.sys = &sys;
  auto c = NewCollector(deps);

  auto [snap, err] = c->Collect();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "virtual memory unavailable; cpu times unavailable");
  ASSERT_NE(err->cause, nullptr);
  EXPECT_EQ(err->cause->text(), "cpu times unavailable");
  EXPECT_EQ(snap.Host, "studio");  // the rest of the snapshot is there
  EXPECT_EQ(snap.HealthScore, 100);
}

TEST(Collect, ThePerProcessSampleIsKeptFromOneCycleToTheNext) {
  FakeDeps f;  // no ps on the search path: the process probe asks the facility
  healthyMachine(f);
  f.sys.topProcs = success(std::vector<sysinfo::ProcessUsage>{{"busy", 99.5, 1.5}});
  // The fake stores nextProcSample as the new sample and records in procSamplesSeen the one it was
  // given. The chain is therefore: the first cycle passes in 0 and gets 5, the second passes in 5
  // and gets 6.
  f.sys.nextProcSample.takenAt = 5;
  f.sys.nextProcSample.procs = {{1, 2, 3}};
  auto c = NewCollector(f.deps());
  auto [first, err] = c->Collect();
  ASSERT_EQ(first.TopProcesses.size(), 1u);
  EXPECT_EQ(first.TopProcesses[0].Name, "busy");
  EXPECT_EQ(first.TopProcesses[0].CPU, 99.5);
  EXPECT_EQ(c->caches.processes.prevProcs.takenAt, 5u);

  f.sys.nextProcSample.takenAt = 6;
  c->Collect();
  ASSERT_EQ(f.sys.procSamplesSeen.size(), 2u);
  EXPECT_EQ(f.sys.procSamplesSeen[0].takenAt, 0u) << "nothing before the first cycle";
  EXPECT_EQ(f.sys.procSamplesSeen[1].takenAt, 5u);
  // The process entries must travel with the timestamp; a sample that kept only takenAt would
  // leave nothing to compare the processes with.
  ASSERT_EQ(f.sys.procSamplesSeen[1].procs.size(), 1u);
  EXPECT_EQ(c->caches.processes.prevProcs.takenAt, 6u);
}

TEST(Collect, HardwareIsKeptForExactly600Seconds) {
  FakeDeps f;
  healthyMachine(f);
  auto c = NewCollector(f.deps());

  EXPECT_EQ(c->Collect().first.Hardware.CPUModel, "Apple M2 Pro");
  const TimePoint first = f.clock.now();
  EXPECT_EQ(ticks(c->lastHWAt), ticks(first));

  // From here on a new read would return the Intel machine, so seeing the M2 again proves that the
  // stored value was used.
  f.runner.on("system_profiler", kProfiler, readFixture("hardware/sp_hardware_intel.txt"));
  f.clock.advance(seconds(600));
  // At an age of exactly 600 s the value still counts as fresh; only a greater age triggers a
  // read.
  EXPECT_EQ(c->Collect().first.Hardware.CPUModel, "Apple M2 Pro");
  // Using the stored value must not move its timestamp. If it did, a collector polled every second
  // would never refresh.
  EXPECT_EQ(ticks(c->lastHWAt), ticks(first));
  EXPECT_EQ(f.runner.timesRun("system_profiler", kProfiler), 1);

  f.clock.advance(Duration(1));  // the smallest step of the clock past 600 s
  EXPECT_EQ(c->Collect().first.Hardware.CPUModel, "8-Core Intel Core i9");
  EXPECT_EQ(ticks(c->lastHWAt), ticks(f.clock.now()));
  EXPECT_EQ(f.runner.timesRun("system_profiler", kProfiler), 2);
}

TEST(Collect, BluetoothListIsReusedForExactly30Seconds) {
  FakeDeps f;
  healthyMachine(f);
  auto c = NewCollector(f.deps());
  const TimePoint readAt = f.clock.now();
  // The cache is filled by hand because the healthy machine has no Bluetooth answer; a device in
  // the snapshot can then only come from the cache.
  c->caches.bluetooth.lastBT = {BluetoothDevice{"Magic Mouse", true, "62%"}};
  c->caches.bluetooth.lastBTAt = readAt;

  f.clock.advance(seconds(30));
  MetricsSnapshot snap = c->Collect().first;
  ASSERT_EQ(snap.Bluetooth.size(), 1U);
  EXPECT_EQ(snap.Bluetooth[0].Name, "Magic Mouse");
  EXPECT_EQ(snap.Bluetooth[0].Battery, "62%");
  EXPECT_EQ(ticks(c->caches.bluetooth.lastBTAt), ticks(readAt));  // nothing was read

  f.clock.advance(Duration(1));
  c->Collect();
  EXPECT_EQ(ticks(c->caches.bluetooth.lastBTAt), ticks(f.clock.now()));  // read again
}

// Delegates to the fake, except that the power report hangs until its deadline kills it.
class HungReportRunner final : public exec::Runner {
 public:
  explicit HungReportRunner(testing::FakeRunner& fake) : fake_(fake) {}
  exec::CmdOutput runCmd(const exec::Context& ctx, const std::string& name,
                         const std::vector<std::string>& args) override {
    // The fake is called first so that the run is recorded, even when its output is then replaced
    // by the failure.
    exec::CmdOutput out = fake_.runCmd(ctx, name, args);
    if (name != "system_profiler" || args != kPowerReport) return out;
    // While this call sleeps, the other task can ask for the same report, so the test also covers
    // a request that arrives before the first run has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return {"", Error("signal: killed")};
  }
  bool commandExists(const std::string& name) override { return fake_.commandExists(name); }

 private:
  testing::FakeRunner& fake_;
};

TEST(Collect, AFailingPowerReportRunsOncePerCycle) {
  // Both the battery task (pmset has a battery) and the thermal task ask for the report.
  FakeDeps f;
  healthyMachine(f);
  f.runner.on("pmset", {"-g", "batt"}, readFixture("battery/pmset_discharging.txt"));
  f.runner.fail("system_profiler", kPowerReport, "exit status 1");
  HungReportRunner hung(f.runner);
  // One pass with a report that fails at once and one with a report that fails late. The casts
  // give both pointers the same type, which the braced list needs.
  for (exec::Runner* runner : {static_cast<exec::Runner*>(&f.runner), static_cast<exec::Runner*>(&hung)}) {
    // Resets the run counts between the passes but leaves the registered answers in place. Each
    // pass also builds its own collector, so no stored result carries over.
    f.runner.clearCalls();
    Deps deps = f.deps();
    deps.runner = runner;
    auto c = NewCollector(deps);
    c->Collect();
    // Two tasks want the report but only one run is made: a failure is shared within the cycle
    // just as a result would be.
    EXPECT_EQ(f.runner.timesRun("system_profiler", kPowerReport), 1);
    f.clock.advance(seconds(1));
    MetricsSnapshot snap = c->Collect().first;
    EXPECT_EQ(f.runner.timesRun("system_profiler", kPowerReport), 2);  // the next cycle retries
    // The battery itself comes from pmset and survives the failed report; only what the report
    // would have added, such as its health, stays empty.
    ASSERT_EQ(snap.Batteries.size(), 1U);
    EXPECT_EQ(snap.Batteries[0].Health, "");
    EXPECT_EQ(snap.Thermal.FanSpeed, 0);
  }
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DORVIK_NO_ADDRESS_LIMIT_TEST
#endif
#endif
#else
#define DORVIK_NO_ADDRESS_LIMIT_TEST
#endif

TEST(Collect, TasksRunInlineWhenNoThreadCanBeStarted) {
#if defined(DORVIK_NO_ADDRESS_LIMIT_TEST)
  GTEST_SKIP() << "needs Linux and a build without sanitizers";
#else
  FakeDeps f;
  healthyMachine(f);
  // One probe fails on purpose, so the inline path has to deliver an error as well as readings.
  f.sys.vm = failure<sysinfo::VirtualMemory>(Error("virtual memory unavailable"));
  auto c = NewCollector(f.deps());

  // In a child: cap the address space a few MiB above what is mapped, so no thread stack
  // fits, and run one cycle.
  pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // The first number in statm is the size of the mapped address space in pages. With 50,000
    // pages of 4096 bytes the cap becomes 204,800,000 + 6,291,456 = 211,091,456 bytes, too little
    // room for a new stack of the usual 8 MiB.
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlimit cap{};
    cap.rlim_cur = cap.rlim_max = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + 6UL * 1024 * 1024;
    // The child leaves through _exit so that it does not run the parent's exit handlers or go on
    // with the test run. Code 3 fails the final expectation instead of skipping the test.
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
    // Stacks freed by earlier tests are cached and reused without a new mapping: hold
    // threads until none can be started, so the cycle finds no stack left either.
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::vector<std::thread> holders;
    // Space is reserved up front so that emplace_back does not have to grow the vector under the
    // cap. A failed allocation would throw bad_alloc, which the handler below does not catch.
    holders.reserve(64);
    bool threadRefused = false;
    for (int i = 0; i < 64 && !threadRefused; ++i) {
      try {
        holders.emplace_back([&] {
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] { return release; });
        });
      } catch (const std::system_error&) {
        threadRefused = true;
      }
    }
    // The holders are still waiting at this point, so their stacks stay in use during the whole
    // cycle. They may be released only after it.
    auto [snap, err] = c->Collect();
    // Results are folded into one flag because an expectation that fails in the child would not
    // reach the parent's test result; only the exit code does.
    const bool ok = err && err->text() == "virtual memory unavailable" && snap.CPU.LogicalCPU == 8 &&
                    snap.Host == "studio" && snap.Hardware.CPUModel == "Apple M2 Pro";
    {
      // The flag has to be set before the joins, as each holder waits for it and join would
      // otherwise block forever.
      std::lock_guard<std::mutex> lock(mu);
      release = true;
    }
    cv.notify_all();
    for (auto& t : holders) t.join();
    // Code 2 takes precedence: if the system never refused a thread, the cycle did not take the
    // inline path and its result proves nothing. Otherwise 0 means that the snapshot and the error
    // were as expected, and 1 that they were not.
    _exit(!threadRefused ? 2 : ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit code. An uncaught thread-start error, for example, would
  // end in std::terminate and abort, and is reported here.
  ASSERT_TRUE(WIFEXITED(status)) << "the cycle crashed";
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "threads could still be started under the cap";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace dorvik
