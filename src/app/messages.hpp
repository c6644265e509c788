#pragma once
// The event loop's own messages.
#include "platform/error.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// Time to start a collection cycle.
struct tickMsg {};

// Time to advance the header's mascot by one frame.
struct animTickMsg {};

// One finished collection cycle: its snapshot and its merged error, if any.
struct metricsMsg {
  MetricsSnapshot data;
  MaybeError err;
};

}  // namespace dorvik
