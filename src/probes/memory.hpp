#pragma once
// Memory probe: physical memory and swap from the facility, pressure from memory_pressure or,
// without it, from the kernel's pressure stall.
#include <string>
#include <string_view>

#include "probes/deps.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

Result<MemoryStatus> collectMemory(Deps& deps);
std::string getMemoryPressure(Deps& deps);
// "critical", "warn", "normal" or empty, from the tool's free text.
std::string parseMemoryPressure(std::string_view out);
// "critical", "warn" or "normal" for the kernel's memory pressure stall.
std::string pressureFromStall(const sysinfo::MemoryStall& stall);

}  // namespace dorvik
