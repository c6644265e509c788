// Remembering the tool runs that fail for good changes no figure: over the fake Mac tools of
// the end-to-end tests and over this machine's own tools, a collector that remembers and one
// that runs every tool on every cycle give the same snapshot and error, cycle for cycle, also
// across the end of the memory's period, while the first starts fewer tools.
#if defined(__linux__)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collect/collector.hpp"
#include "encode/snapshot_json.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_sysinfo.hpp"
#include "support/units.hpp"

namespace dorvik {
namespace {

using std::chrono::seconds;

using testing::GiB;

// The real runner, counting the runs of each program. Where every tool finishes by itself, none
// is cut off at its deadline: which one a loaded machine runs too slowly for it would differ
// between the two collectors, and the figures with it. Where every tool hangs, each is killed
// at its own deadline in both.
class CountingRunner final : public exec::Runner {
 public:
  bool keepDeadlines = true;

  exec::CmdOutput runCmd(const exec::Context& ctx, const std::string& name,
                         const std::vector<std::string>& args) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++runs_[name];
    }
    return exec::systemRunner().runCmd(keepDeadlines ? ctx : exec::Context::none(), name, args);
  }
  bool commandExists(const std::string& name) override { return exec::systemRunner().commandExists(name); }
  int timesRun(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    return runs_[name];
  }

 private:
  std::mutex mu_;
  std::map<std::string, int> runs_;
};

// A machine whose facility answers the same on every call, so only the tools can differ.
struct Machine {
  testing::FakeSysInfo sys;
  testing::FakeClock clock;
  CountingRunner runner;
  MapEnvironment env;
  std::shared_ptr<Collector> collector;

  Machine() {
    sys.host = success(sysinfo::HostInfo{"studio", "darwin", "14.5", 90061, 412});
    sys.physicalCount = success(8);
    sys.logicalCount = success(8);
    sys.cpuPercents = success(std::vector<double>{10, 20, 30, 40, 10, 20, 30, 40});
    sys.load = success(sysinfo::LoadAvg{2, 1.5, 1});
    sys.vm = success(sysinfo::VirtualMemory{16 * GiB, 8 * GiB, 50});
    sys.swap = success(sysinfo::SwapMemory{});
    sys.parts = success(std::vector<sysinfo::Partition>{{"/dev/disk3s1", "/", "apfs"}});
    sys.usages["/"] = success(sysinfo::DiskUsage{"/", 500 * GiB, 200 * GiB, 300 * GiB, 40});
    sys.diskIO = success(std::map<std::string, sysinfo::DiskIOCounters>{{"disk3", {"disk3", 1000, 2000, 3, 4}}});
    sys.netIO = success(std::vector<sysinfo::NetIOCounters>{{"en0", 100, 200, 1, 2}});
    sys.ifaces = success(std::vector<sysinfo::InterfaceAddrs>{{"en0", {"192.168.1.20/24"}}});
    sys.temps = success(std::vector<sysinfo::TemperatureSensor>{{"PMU tdie1", 41.5, 0, 0}});
    sys.topProcs = success(std::vector<sysinfo::ProcessUsage>{{"busy", 42, 1.5}, {"idle", 0.5, 0.1}});
    Deps deps{&runner, &sys, &clock, &env};
    deps.availableCPUs = [] { return std::int64_t{8}; };
    collector = NewCollector(std::move(deps));
  }
};

struct Scenario {
  const char* name;
  bool fakeTools;  // the fake Mac tools first on PATH, or this machine's own alone
  int cycles;
  bool toolsHang = false;  // every tool sleeps far past its deadline
};
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class LastingFailuresChangeNoFigure : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    if (GetParam().fakeTools) {
      const std::string fakes = std::string(DORVIK_FIXTURES) + "/../e2e/faketools";
      ::setenv("PATH", (fakes + ":" + savedPath_).c_str(), 1);
      ::setenv("DORVIK_SCENARIO", GetParam().name, 1);
    }
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    ::unsetenv("DORVIK_SCENARIO");
  }

 private:
  std::string savedPath_;
};

TEST_P(LastingFailuresChangeNoFigure, SameSnapshotsCycleForCycle) {
  Machine remembering;
  Machine everyRun;
  remembering.runner.keepDeadlines = everyRun.runner.keepDeadlines = GetParam().toolsHang;
  // One second apart, then a jump past the memory's period, then one second again.
  const std::vector<seconds> steps = {seconds(0), seconds(1), seconds(601), seconds(1)};
  for (int cycle = 0; cycle < GetParam().cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    remembering.clock.advance(steps[static_cast<std::size_t>(cycle)]);
    everyRun.clock.advance(steps[static_cast<std::size_t>(cycle)]);
    everyRun.collector->caches.toolFailures.reset();  // every tool runs, as without the memory
    // Side by side, so the hanging tools' deadlines pass once for both.
    std::string want;
    std::thread baseline([&] {
      auto [snap, err] = everyRun.collector->Collect();
      want = snapshotJSON(snap, err);
    });
    auto [snap, err] = remembering.collector->Collect();
    baseline.join();
    EXPECT_EQ(snapshotJSON(snap, err), want);
  }
  if (!GetParam().fakeTools) {
    // Here procps refuses the process listing's options and the kernel knows neither sysctl
    // key: each was run on the first cycle and again once the period had run out.
    EXPECT_EQ(everyRun.runner.timesRun("ps"), GetParam().cycles);
    EXPECT_EQ(remembering.runner.timesRun("ps"), 2);
    EXPECT_EQ(remembering.runner.timesRun("sysctl"), 4);
    EXPECT_EQ(remembering.runner.timesRun("sh"), exec::systemRunner().commandExists("ioreg") ? GetParam().cycles : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LastingFailuresChangeNoFigure,
                         ::testing::Values(Scenario{"macbook", true, 4}, Scenario{"desktop", true, 4},
                                           Scenario{"garbage", true, 4}, Scenario{"hanging", true, 2, true},
                                           Scenario{"this_machine", false, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvik
#endif
