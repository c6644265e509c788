#pragma once
// Reads the storage drivers' cumulative statistics from the I/O registry (macOS only).
#include <vector>

#include "platform/error.hpp"
#include "platform/sysinfo/darwin_portable/disk.hpp"

namespace dorvik::sysinfo::darwin {

// One entry per block storage driver, named by the whole disk below it ("disk0").
Result<std::vector<DriverStatistics>> readDriverStatistics();

}  // namespace dorvik::sysinfo::darwin
