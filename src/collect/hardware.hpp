#pragma once
// The hardware summary of the header, and the uptime text.
#include <cstdint>
#include <string>
#include <vector>

#include "probes/deps.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

HardwareInfo collectHardware(Deps& deps, std::uint64_t totalRAM, const std::vector<DiskStatus>& disks);
std::string formatUptime(std::uint64_t secs);

}  // namespace dorvik
