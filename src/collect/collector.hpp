#pragma once
// The Collector keeps what survives from one refresh to the next; Collect is one cycle.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"
#include "probes/battery.hpp"
#include "probes/cpu.hpp"
#include "probes/disk.hpp"

namespace dorvik {

// The merged error of one cycle. Tasks add their errors as they finish; the text is the
// texts joined by "; ", and each merge keeps the newest error as its cause.
class ErrorMerger {
 public:
  void add(Error err);
  MaybeError result() const;

 private:
  mutable std::mutex mu_;
  MaybeError merged_;
};

// The slow-probe caches. They live as long as the Collector that owns them.
struct ProbeCaches {
  TopologyCache topology;
  DiskTypeCache diskTypes;
  PowerReportCache power;
  ToolFailureMemory toolFailures;
};

class Collector {
 public:
  explicit Collector(Deps deps) : deps(std::move(deps)) {}

  // One collection cycle. Called on one thread at a time.
  std::pair<MetricsSnapshot, MaybeError> Collect();

  // Probe operations that keep samples or caches in the Collector (defined by their probes).
  DiskIOStatus collectDiskIO(TimePoint now);
  Result<std::vector<NetworkStatus>> collectNetwork(TimePoint now);
  // The same two from a sample already taken, which the cycle also hands on as counters.
  DiskIOStatus diskIORates(TimePoint now, const DiskIOTotals& sample);
  Result<std::vector<NetworkStatus>> networkRates(TimePoint now,
                                                  const Result<std::vector<sysinfo::NetIOCounters>>& stats);
  Result<std::vector<GPUStatus>> collectGPU(TimePoint now);
  std::vector<BluetoothDevice> collectBluetooth(TimePoint now);

  Deps deps;
  ProbeCaches caches;

  HardwareInfo cachedHW;
  TimePoint lastHWAt{};
  bool hasStatic = false;
  TimePoint lastBTAt{};
  std::vector<BluetoothDevice> lastBT;
  std::map<std::string, sysinfo::NetIOCounters> prevNet;
  TimePoint lastNetAt{};
  // Where no interface is named en0: the default route's interface's address, from the last
  // network sample.
  std::string defaultRouteIP;
  TimePoint lastGPUAt{};
  std::vector<GPUStatus> cachedGPU;
  sysinfo::DiskIOCounters prevDiskIO;
  TimePoint lastDiskAt{};
  // The per-process counters of the last call of the process probe's fallback.
  sysinfo::ProcessSample prevProcs;

  // The live machine's metrics facility when NewCollector() made it; deps.sys points at it.
  std::unique_ptr<sysinfo::SystemInfo> ownedSys;
};

// A new Collector on the given platform layers: prevNet empty, every other field zero.
std::shared_ptr<Collector> NewCollector(Deps deps);
// A new Collector on the live machine.
std::shared_ptr<Collector> NewCollector();

}  // namespace dorvik
