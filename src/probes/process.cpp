// STUB: placeholder until the process probe lands.
#include "probes/process.hpp"

namespace dorvik {
std::vector<ProcessInfo> collectTopProcesses(Deps&) { return {}; }
std::vector<ProcessInfo> parseTopProcesses(std::string_view) { return {}; }
}  // namespace dorvik
