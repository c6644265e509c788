// The live machine's side of a cycle, on this host: every metrics facility call, one Collect on
// the real facility with canned tools, and the runner starting a real program. The CPU column
// is the whole process's CPU time, threads included, which is what the overhead table counts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/machine.hpp"
#include "collect/collector.hpp"
#include "collect/hardware.hpp"
#include "platform/exec/runner.hpp"
#include "platform/exec/spawn.hpp"
#include "platform/sysinfo/sysinfo.hpp"
#include "probes/battery.hpp"
#include "probes/cpu.hpp"
#include "probes/disk.hpp"
#include "probes/memory.hpp"
#include "probes/network.hpp"
#include "probes/process.hpp"

namespace dorvik::bench {
namespace {

sysinfo::SystemInfo& liveSystem() {
  static std::unique_ptr<sysinfo::SystemInfo> sys = sysinfo::makeSystemInfo();
  return *sys;
}

template <class Call>
void registerFacility(const char* name, Call call) {
  benchmark::RegisterBenchmark(name,
                               [call](benchmark::State& state) {
                                 sysinfo::SystemInfo& sys = liveSystem();
                                 for (auto _ : state) {
                                   auto r = call(sys);
                                   benchmark::DoNotOptimize(r);
                                 }
                               })
      ->Unit(benchmark::kMicrosecond)
      ->MeasureProcessCPUTime();
}

const bool registered = [] {
  using sysinfo::SystemInfo;
  registerFacility("Live/hostInfo", [](SystemInfo& s) { return s.hostInfo(); });
  registerFacility("Live/cpuCount_physical", [](SystemInfo& s) { return s.cpuCount(false); });
  registerFacility("Live/cpuCount_logical", [](SystemInfo& s) { return s.cpuCount(true); });
  registerFacility("Live/cpuPercent_no_wait",
                   [](SystemInfo& s) { return s.cpuPercent(std::chrono::milliseconds(0), true); });
  registerFacility("Live/loadAvg", [](SystemInfo& s) { return s.loadAvg(); });
  registerFacility("Live/virtualMemory", [](SystemInfo& s) { return s.virtualMemory(); });
  registerFacility("Live/swapMemory", [](SystemInfo& s) { return s.swapMemory(); });
  registerFacility("Live/partitions", [](SystemInfo& s) { return s.partitions(false); });
  registerFacility("Live/usage_root", [](SystemInfo& s) { return s.usage("/"); });
  registerFacility("Live/diskIOCounters", [](SystemInfo& s) { return s.diskIOCounters(); });
  registerFacility("Live/netIOCounters", [](SystemInfo& s) { return s.netIOCounters(true); });
  registerFacility("Live/interfaces", [](SystemInfo& s) { return s.interfaces(); });
  registerFacility("Live/temperatures", [](SystemInfo& s) { return s.temperatures(); });
  return true;
}();

// A cycle as on this host, less the tools: the real facility (with its 200 ms CPU sample),
// the canned tool output of the fake laptop.
void BM_CollectLiveFacility(benchmark::State& state) {
  FakeLaptop laptop;
  Deps deps = laptop.deps();
  deps.sys = &liveSystem();
  std::shared_ptr<Collector> collector = NewCollector(deps);
  collector->Collect();
  for (auto _ : state) {
    laptop.advance();
    auto [snapshot, err] = collector->Collect();
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_CollectLiveFacility)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(15);

// What starting, waiting for and reaping one real program costs this process (the child's own
// time is not in it), for each way of starting one: `true`, and the process probe's ps call
// where procps refuses its arguments (Linux), which is what the refusal costs this process
// before the probe falls back to the metrics facility. The names are BM_RunCmdTrue/clone and
// so on.
const bool registeredRuns = [] {
  struct Run {
    const char* name;
    const char* program;
    std::vector<std::string> args;
  };
  const Run runs[] = {
      {"BM_RunCmdTrue", "true", {}},
      {"BM_RunCmdPsRefused", "ps", {"-Aceo", "pcpu,pmem,comm", "-r"}},
  };
  for (const Run& run : runs) {
    for (exec::SpawnMethod method : exec::kSpawnMethods) {
      const std::string name = std::string(run.name) + "/" + exec::spawnMethodName(method);
      benchmark::RegisterBenchmark(name.c_str(),
                                   [run, method](benchmark::State& state) {
                                     exec::Runner& runner = exec::systemRunner(method);
                                     for (auto _ : state) {
                                       exec::CmdOutput out = runner.runCmd(
                                           exec::Context::withTimeout(std::chrono::seconds(2)), run.program, run.args);
                                       benchmark::DoNotOptimize(out);
                                     }
                                   })
          ->Unit(benchmark::kMicrosecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
    }
  }
  return true;
}();

// A tool that is not on PATH, as a dozen of the Mac's are on Linux every cycle: answered from
// the lookup cache after the first call.
void BM_CommandExists(benchmark::State& state) {
  exec::Runner& runner = exec::systemRunner();
  for (auto _ : state) benchmark::DoNotOptimize(runner.commandExists("no-such-tool-here"));
}
BENCHMARK(BM_CommandExists)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Each probe as the live collector runs it on this host: the real facility and the real tools
// (a tool that is missing here fails at once). Only this process's CPU counts: the tools' own
// time is theirs. The caches are warm, as in every cycle after the first.
Collector& liveCollector() {
  static std::shared_ptr<Collector> collector = [] {
    std::shared_ptr<Collector> c = NewCollector();
    c->Collect();
    return c;
  }();
  return *collector;
}

template <class Probe>
void registerProbe(const char* name, Probe probe) {
  benchmark::RegisterBenchmark(name,
                               [probe](benchmark::State& state) {
                                 Collector& c = liveCollector();
                                 for (auto _ : state) {
                                   auto r = probe(c);
                                   benchmark::DoNotOptimize(r);
                                 }
                               })
      ->Unit(benchmark::kMicrosecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
}

const bool probesRegistered = [] {
  registerProbe("LiveProbe/cpu_with_200ms_sample",
                [](Collector& c) { return collectCPU(c.deps, c.caches.topology, c.caches.toolFailures); });
  registerProbe("LiveProbe/memory", [](Collector& c) { return collectMemory(c.deps); });
  registerProbe("LiveProbe/disks", [](Collector& c) { return collectDisks(c.deps, c.caches.diskTypes); });
  registerProbe("LiveProbe/diskIO", [](Collector& c) { return c.collectDiskIO(c.deps.clock->now()); });
  registerProbe("LiveProbe/network", [](Collector& c) { return c.collectNetwork(c.deps.clock->now()); });
  registerProbe("LiveProbe/proxy", [](Collector& c) { return collectProxy(c.deps); });
  // Each call stands for a cycle of its own, so a failing power report is tried every time.
  registerProbe("LiveProbe/batteries", [](Collector& c) {
    c.caches.power.newCycle();
    return collectBatteries(c.deps, c.caches.power);
  });
  registerProbe("LiveProbe/thermal", [](Collector& c) {
    c.caches.power.newCycle();
    return collectThermal(c.deps, c.caches.power, c.caches.toolFailures);
  });
  registerProbe("LiveProbe/sensors", [](Collector& c) { return collectSensors(c.deps); });
  registerProbe("LiveProbe/gpu", [](Collector& c) { return c.collectGPU(c.deps.clock->now()); });
  registerProbe("LiveProbe/processes",
                [](Collector& c) { return c.caches.processes.collect(c.deps, c.caches.toolFailures); });
  registerProbe("LiveProbe/hostInfo", [](Collector& c) { return c.deps.sys->hostInfo(); });
  registerProbe("LiveProbe/hardware_refresh", [](Collector& c) { return collectHardware(c.deps, 0, {}); });
  // The whole cycle as the dashboard runs it here, tools and all.
  registerProbe("LiveProbe/Collect", [](Collector& c) { return c.Collect(); });
  return true;
}();

}  // namespace
}  // namespace dorvik::bench
