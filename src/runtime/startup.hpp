#pragma once
// The process start-up and exit that the dashboard and the snapshot program share.
#include <memory>

#include "collect/collector.hpp"

namespace dorvik {

// Prepares the process for collection cycles and builds the one Collector on the live
// machine. Call it first thing in main, before any thread is started.
std::shared_ptr<Collector> startUp();

// Stops any tool still running, flushes the standard streams and leaves with `status`
// without joining the collection workers or running the destructors they may still use.
[[noreturn]] void leaveProcess(int status);

}  // namespace dorvik
