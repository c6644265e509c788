#pragma once
// Process probe: the busiest processes from ps.
#include <string_view>
#include <vector>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"

namespace dorvik {

std::vector<ProcessInfo> collectTopProcesses(Deps& deps);
std::vector<ProcessInfo> parseTopProcesses(std::string_view out);

}  // namespace dorvik
