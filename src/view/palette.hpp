#pragma once
// The eight named styles and the bar and percentage formatters. The byte and rate
// formatters live below both collection and presentation; the cards get them from here.
#include <string>
#include <string_view>

#include "format/bytes.hpp"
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

}  // namespace dorvik
