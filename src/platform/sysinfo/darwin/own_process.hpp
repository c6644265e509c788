#pragma once
// This process's CPU time, sizes, descriptors and start, from getrusage, the task's basic
// information, libproc and the descriptor limit (macOS only).
#include "platform/error.hpp"
#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo::darwin {

Result<OwnProcess> readOwnProcess();

}  // namespace dorvik::sysinfo::darwin
