#pragma once
// How each probe task of one collection cycle went, for the readers that report on the
// probes themselves (the exporter). A leaf like the other records.
#include <chrono>
#include <string>

namespace dorvik {

// One task's outcome. `Probe` is a stable lowercase identifier, one per task, in the order
// the cycle starts them:
//   cpu, memory, disks, disk_io, network, proxy, batteries, thermal, sensors, gpu,
//   bluetooth, processes
// Only cpu, memory, disks, network and gpu put their failure into the cycle's merged error;
// the others' failures travel here alone.
struct ProbeStatus {
  std::string Probe;
  bool Success = true;
  // What failed, naming the tool or the source and its error ("nvidia-smi: signal: killed");
  // empty on success.
  std::string Failure;
  // How long the task ran, start to end.
  std::chrono::nanoseconds Duration{};
};

}  // namespace dorvik
