#pragma once
// The probe tasks of one collection cycle, as a table: Collect starts one task per entry, in
// this order, and records each one's status under its name.
#include <span>
#include <string_view>

#include "collect/collector.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

struct ProbeTask {
  // The stable lowercase name of the task's ProbeStatus (the list is in records/probe_status.hpp).
  std::string_view name;
  // Whether the task's error enters the cycle's merged error.
  bool merged;
  // The option that switches the task on, for the probes that can be switched off; null for
  // the others, which always run.
  bool CollectOptions::* switchedOn;
  // Runs the probe with the state the Collector keeps for it, writes its figures into their
  // fields of the snapshot being built (no other task writes them) and returns its error.
  MaybeError (*run)(Collector& collector, TimePoint now, MetricsSnapshot& snap);
};

// The twelve tasks, in the order Collect starts them.
std::span<const ProbeTask> probeTasks();

}  // namespace dorvik
