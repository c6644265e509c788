#pragma once
// Process probe: the busiest processes from ps, or from the metrics facility where ps refuses
// its arguments (procps on Linux).
#include <string_view>
#include <vector>

#include "probes/deps.hpp"
#include "probes/tool_failures.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// `previous` is the facility's per-process sample of the last fallback call; only the
// fallback reads and renews it. A ps that refuses its arguments is remembered in `failures`.
std::vector<ProcessInfo> collectTopProcesses(Deps& deps, sysinfo::ProcessSample& previous, ToolFailureMemory& failures);
std::vector<ProcessInfo> parseTopProcesses(std::string_view out);

// The process probe's state between refreshes: the facility's per-process counters of the
// last fallback call, from which the next call measures each process's CPU share.
struct ProcessSampler {
  sysinfo::ProcessSample prevProcs;

  std::vector<ProcessInfo> collect(Deps& deps, ToolFailureMemory& failures) {
    return collectTopProcesses(deps, prevProcs, failures);
  }
  void reset() { *this = ProcessSampler{}; }
};

}  // namespace dorvik
