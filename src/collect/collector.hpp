#pragma once
// The Collector keeps what survives from one refresh to the next; Collect is one cycle.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "probes/battery.hpp"
#include "probes/bluetooth.hpp"
#include "probes/cpu.hpp"
#include "probes/deps.hpp"
#include "probes/disk.hpp"
#include "probes/gpu.hpp"
#include "probes/network.hpp"
#include "probes/process.hpp"
#include "records/snapshot.hpp"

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

// What the probes keep between refreshes, each part owned by its probe's type. They live as
// long as the Collector that holds them; each is touched by one task of a cycle, but the
// power report (the battery and thermal tasks, under its own mutex) and the tool failures
// (under theirs).
struct ProbeCaches {
  TopologyCache topology;
  CPUTimesSampler cpuTimes;
  DiskTypeCache diskTypes;
  DiskIOSampler diskIO;
  NetworkSampler network;
  PowerReportCache power;
  GPUCache gpu;
  BluetoothCache bluetooth;
  ProcessSampler processes;
  ToolFailureMemory toolFailures;
};

// Where one program's cycles differ from another's; the dashboard and the snapshot program
// take the defaults.
struct CollectOptions {
  // The busy shares from the CPUs' mode times since the previous cycle, with no wait, for a
  // program whose cycles come when asked (the exporter's scrapes); else a 200 ms sample in
  // each cycle.
  bool cpuSinceLastCycle = false;
  // Probes that can be switched off: their task does not run and their figures stay empty.
  bool gpu = true;
  bool bluetooth = true;
  bool processes = true;
};

class Collector {
 public:
  explicit Collector(Deps deps) : deps(std::move(deps)) {}

  // One collection cycle. Called on one thread at a time.
  std::pair<MetricsSnapshot, MaybeError> Collect();

  // The probe operations that keep samples or caches, each over its probe's own state.
  DiskIOStatus collectDiskIO(TimePoint now) { return caches.diskIO.collect(deps, now); }
  Result<std::vector<NetworkStatus>> collectNetwork(TimePoint now) { return caches.network.collect(deps, now); }
  Result<std::vector<GPUStatus>> collectGPU(TimePoint now) { return caches.gpu.collect(deps, now); }
  std::vector<BluetoothDevice> collectBluetooth(TimePoint now) { return caches.bluetooth.collect(deps, now); }

  Deps deps;
  CollectOptions options;
  ProbeCaches caches;

  // The hardware summary, renewed by Collect itself after the wait.
  HardwareInfo cachedHW;
  TimePoint lastHWAt{};
  bool hasStatic = false;

  // The live machine's metrics facility when NewCollector() made it; deps.sys points at it.
  std::unique_ptr<sysinfo::SystemInfo> ownedSys;
};

// A new Collector on the given platform layers: every sample and cache empty, every time zero.
std::shared_ptr<Collector> NewCollector(Deps deps);
// A new Collector on the live machine.
std::shared_ptr<Collector> NewCollector();

}  // namespace dorvik
