#pragma once
// One snapshot in the Prometheus text exposition format, version 0.0.4, as `dorvik-snapshot
// --format prometheus` prints it and `dorvik-exporter` serves it. Pure: the same snapshot
// always gives the same text.
//
// Every family has its HELP and TYPE lines; a family without a sample leaves no line at all.
// Names begin with dorvik_ and carry their base unit; counters end in _total, texts are _info
// gauges of value 1, an enumeration is a state set (one series per state, 1 for the current
// one). A figure the snapshot does not have (GPU usage -1, no battery, a temperature the machine
// lacks, an empty pressure level) has no series, never a 0 that reads like a measurement.
//
// Label values come from outside (process, sensor, device and model names): bytes that are not
// UTF-8 and every control character become U+FFFD, backslash, double quote and line feed are
// escaped, and a name that repeats within a list gets " (2)", " (3)", ... so that no two
// series of a family are alike. The families are listed in README.md.
#include <string>

#include "records/snapshot.hpp"

namespace dorvik {

// The exposition, ending in a line feed. `collectSeconds`, how long the collection cycle that
// made the snapshot took, becomes dorvik_collect_duration_seconds (no series when it is
// negative or not a finite number).
std::string encodePrometheus(const MetricsSnapshot& snapshot, double collectSeconds);

}  // namespace dorvik
