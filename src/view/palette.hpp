#pragma once
// The eight named styles and the bar, percentage, byte and rate formatters.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/term/style.hpp"

namespace dorvik {

extern const term::Style titleStyle;
extern const term::Style subtleStyle;
extern const term::Style warnStyle;
extern const term::Style dangerStyle;
extern const term::Style okStyle;
extern const term::Style lineStyle;
extern const term::Style hatStyle;
extern const term::Style primaryStyle;

std::string progressBar(double percent);
std::string colorizePercent(double percent, std::string_view s);
std::string formatRate(double mb);
std::string humanBytes(std::uint64_t v);
std::string humanBytesShort(std::uint64_t v);
std::string humanBytesCompact(std::uint64_t v);

}  // namespace dorvik
