#pragma once
// The header: title, health score, hardware line, the walking mascot and the error line.
#include <cstdint>
#include <string>

#include "platform/clock.hpp"
#include "platform/term/style.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// What of the header follows from the snapshot and the error text alone, not the mascot.
struct HeaderText {
  std::string line;   // title, health score and hardware summary
  std::string error;  // the styled error line; empty when there is no error
};
HeaderText renderHeaderText(const MetricsSnapshot& m, const std::string& errMsg);
// The header: those texts around the mascot at `animFrame`.
std::string composeHeader(const HeaderText& text, long long animFrame, int termWidth, const LocalDate& today);

// `today` is the local date; the mascot wears its hat from 10 to 31 December.
std::string renderHeader(const MetricsSnapshot& m, const std::string& errMsg, long long animFrame, int termWidth,
                         const LocalDate& today);
std::string getDorvikFrame(long long animFrame, int termWidth, const LocalDate& today);
bool isChristmasSeason(const LocalDate& today);
term::Style getScoreStyle(std::int64_t score);

}  // namespace dorvik
