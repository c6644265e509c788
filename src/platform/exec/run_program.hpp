#pragma once
// Starting one resolved program and collecting its standard output under a deadline.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/exec/runner.hpp"
#include "platform/exec/spawn.hpp"

namespace dorvik::exec {

// More standard output than this is taken for a runaway program: the group is killed.
inline constexpr std::size_t kMaxCapturedOutput = std::size_t{16} * 1024 * 1024;
// How much of standard error a failed run hands back; the rest is drained and dropped.
inline constexpr std::size_t kKeptErrorOutput = 4096;

// Runs the executable at `path` with argv = `name` followed by `args`: own process group,
// stdin from /dev/null, stdout captured, stderr drained and dropped, signal mask and
// dispositions reset. At the deadline kills the child's whole tree (killRunTree); always
// reaps the child.
// Where the program could not be started, `startError` (if given) gets the reason's errno;
// otherwise 0.
CmdOutput runProgram(const std::string& path, const std::string& name, const std::vector<std::string>& args,
                     std::optional<std::chrono::steady_clock::time_point> deadline,
                     std::size_t maxOutput = kMaxCapturedOutput, SpawnMethod method = kDefaultSpawnMethod,
                     int* startError = nullptr);

}  // namespace dorvik::exec
