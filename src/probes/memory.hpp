#pragma once
// Memory probe: physical memory and swap from the facility, pressure from memory_pressure.
#include <string>
#include <string_view>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"

namespace dorvik {

Result<MemoryStatus> collectMemory(Deps& deps);
std::string getMemoryPressure(Deps& deps);
// "critical", "warn", "normal" or empty, from the tool's free text.
std::string parseMemoryPressure(std::string_view out);

}  // namespace dorvik
