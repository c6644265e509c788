#pragma once
// Process probe: the busiest processes from ps, or from the metrics facility where ps refuses
// its arguments (procps on Linux).
#include <string_view>
#include <vector>

#include "probes/deps.hpp"
#include "records/snapshot.hpp"
#include "probes/tool_failures.hpp"

namespace dorvik {

// `previous` is the facility's per-process sample of the last fallback call; only the
// fallback reads and renews it. A ps that refuses its arguments is remembered in `failures`.
std::vector<ProcessInfo> collectTopProcesses(Deps& deps, sysinfo::ProcessSample& previous,
                                             ToolFailureMemory& failures);
std::vector<ProcessInfo> parseTopProcesses(std::string_view out);

}  // namespace dorvik
