#pragma once
// The header: title, health score, hardware line, the walking mascot and the error line.
#include <cstdint>
#include <string>

#include "collect/snapshot.hpp"
#include "platform/clock.hpp"
#include "platform/term/style.hpp"

namespace dorvik {

// `today` is the local date; the mascot wears its hat from 10 to 31 December.
std::string renderHeader(const MetricsSnapshot& m, const std::string& errMsg, long long animFrame,
                         int termWidth, const LocalDate& today);
std::string getDorvikFrame(long long animFrame, int termWidth, const LocalDate& today);
bool isChristmasSeason(const LocalDate& today);
term::Style getScoreStyle(std::int64_t score);

}  // namespace dorvik
