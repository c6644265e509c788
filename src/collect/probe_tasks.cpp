#include "collect/probe_tasks.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sysinfo/sysinfo.hpp"
#include "probes/battery.hpp"
#include "probes/memory.hpp"

namespace dorvik {
namespace {

// The probe's value into its field; its error handed on.
template <class T>
MaybeError into(T& field, Result<T>&& result) {
  field = std::move(result.value);
  return std::move(result.err);
}

// A machine without a battery, or without temperature sensors (most desktops, virtual machines
// and containers), has nothing to show there: its probe did its work and did not fail, so an
// operator's alert on failing probes does not fire on every such machine.
template <class T>
Result<std::vector<T>> absenceIsNoFailure(Result<std::vector<T>> result, std::string_view nothingFound) {
  if (result.value.empty() && result.err && result.err->text() == nothingFound) result.err.reset();
  return result;
}

// Only the CPU, memory, disks, network and GPU tasks put their errors into the merged error;
// the battery and sensor probes' errors are reported in their statuses alone.
const std::array<ProbeTask, 12> kProbeTasks{{
    {"cpu", true, nullptr,
     [](Collector& c, TimePoint, MetricsSnapshot& s) {
       if (Result<std::vector<sysinfo::CPUModeTimes>> times = c.deps.sys->cpuTimes(); times.ok()) {
         s.Counters.CPU = cpuTimesRecords(times.value);
       }
       if (c.options.cpuSinceLastCycle) {
         return into(s.CPU,
                     collectCPU(c.deps, c.caches.topology, c.caches.toolFailures, c.caches.cpuTimes, s.Counters.CPU));
       }
       return into(s.CPU, collectCPU(c.deps, c.caches.topology, c.caches.toolFailures));
     }},
    {"memory", true, nullptr,
     [](Collector& c, TimePoint, MetricsSnapshot& s) { return into(s.Memory, collectMemory(c.deps)); }},
    {"disks", true, nullptr,
     [](Collector& c, TimePoint, MetricsSnapshot& s) {
       return into(s.Disks, collectDisks(c.deps, c.caches.diskTypes));
     }},
    {"disk_io", false, nullptr,
     [](Collector& c, TimePoint now, MetricsSnapshot& s) -> MaybeError {
       // One sample serves both the rates and the counters handed on.
       s.Counters.Disks = readDiskTotals(c.deps);
       s.DiskIO = c.caches.diskIO.rates(now, sumDiskTotals(s.Counters.Disks));
       return std::nullopt;
     }},
    {"network", true, nullptr,
     [](Collector& c, TimePoint now, MetricsSnapshot& s) {
       const Result<std::vector<sysinfo::NetIOCounters>> stats = c.deps.sys->netIOCounters(true);
       if (stats.ok()) s.Counters.Network = interfaceTotals(stats.value);
       MaybeError err = into(s.Network, c.caches.network.rates(c.deps, now, stats));
       s.DefaultRouteIP = c.caches.network.defaultRouteIP;
       return err;
     }},
    {"proxy", false, nullptr,
     [](Collector& c, TimePoint, MetricsSnapshot& s) -> MaybeError {
       s.Proxy = collectProxy(c.deps);
       return std::nullopt;
     }},
    {"batteries", false, nullptr,
     [](Collector& c, TimePoint, MetricsSnapshot& s) {
       return into(s.Batteries, absenceIsNoFailure(collectBatteries(c.deps, c.caches.power), kNoBatteryData));
     }},
    {"thermal", false, nullptr,
     [](Collector& c, TimePoint, MetricsSnapshot& s) -> MaybeError {
       s.Thermal = collectThermal(c.deps, c.caches.power, c.caches.toolFailures);
       return std::nullopt;
     }},
    {"sensors", false, nullptr,
     [](Collector& c, TimePoint, MetricsSnapshot& s) {
       return into(s.Sensors, absenceIsNoFailure(collectSensors(c.deps), sysinfo::kNoTemperatureSensors));
     }},
    {"gpu", true, &CollectOptions::gpu,
     [](Collector& c, TimePoint now, MetricsSnapshot& s) { return into(s.GPU, c.collectGPU(now)); }},
    {"bluetooth", false, &CollectOptions::bluetooth,
     [](Collector& c, TimePoint now, MetricsSnapshot& s) -> MaybeError {
       s.Bluetooth = c.collectBluetooth(now);
       return std::nullopt;
     }},
    {"processes", false, &CollectOptions::processes,
     [](Collector& c, TimePoint, MetricsSnapshot& s) -> MaybeError {
       s.TopProcesses = c.caches.processes.collect(c.deps, c.caches.toolFailures);
       return std::nullopt;
     }},
}};

}  // namespace

std::span<const ProbeTask> probeTasks() { return kProbeTasks; }

}  // namespace dorvik
