#pragma once
// The process directories of proc: one listing serves both the host information's count and
// the process list of the same cycle, since listing proc costs the kernel a lookup per process.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace dorvik::sysinfo::procfs {

// The pids of the process directories of `procDir`, in listing order. The entry type comes
// with the listing, so only an entry of unknown type or a link costs a stat.
Result<std::vector<std::int64_t>> listProcessDirs(const std::string& procDir);

}  // namespace dorvik::sysinfo::procfs
