#pragma once
// The busiest processes of the macOS backend, from libproc.
#include <cstddef>
#include <vector>

#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo::darwin {

Result<std::vector<ProcessUsage>> topProcessesFromLibproc(ProcessSample& previous, std::size_t limit);

}  // namespace dorvik::sysinfo::darwin
