#pragma once
// One snapshot as a JSON object, so that every figure can be read whole and compared with the
// system's own tools.
//
// Keys are the record and field names, in declared order, with "Error" last: the cycle's merged
// error text, or null when the cycle had none. Byte counts are exact unsigned integers. A real
// that is not finite (NaN, infinity) has no JSON number and comes out as null. CollectedAt is
// RFC 3339 in UTC with milliseconds ("2026-12-20T23:40:01.250Z"). In text, what is not valid
// UTF-8 becomes U+FFFD and every control character is escaped, so the output is valid JSON and
// safe on a terminal whatever the tools printed.
#include <string>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// The object, indented by two spaces, ending in a newline.
std::string snapshotJSON(const MetricsSnapshot& snap, const MaybeError& err);

// `t` as RFC 3339 in UTC with milliseconds, rounded down.
std::string rfc3339UTC(TimePoint t);

}  // namespace dorvik
