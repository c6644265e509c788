// The process card: the three busiest processes with a five-cell bar of their CPU share.
#include "view/cards/process_card.hpp"

#include <utf8proc.h>

#include "format/printed.hpp"
#include "platform/term/sanitize.hpp"
#include "platform/term/width.hpp"
#include "view/cards/cards.hpp"
#include "view/cards/cell_bar.hpp"
#include "view/palette.hpp"

namespace dorvik {

namespace {

constexpr int kNameWidth = 12;
constexpr std::size_t kShownProcesses = 3;

// Byte length of the code point at `pos`; a byte that starts no valid sequence counts alone,
// so no multi-byte character is ever cut and any input is walked to its end.
std::size_t codePointLength(std::string_view s, std::size_t pos) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                            static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

std::size_t countCodePoints(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); i += codePointLength(s, i)) ++count;
  return count;
}

}  // namespace

std::string shorten(std::string_view s, int max) {
  if (max <= 0) return {};
  if (countCodePoints(s) <= static_cast<std::size_t>(max)) return std::string(s);
  std::size_t end = 0;
  for (int kept = 0; kept < max - 1; ++kept) end += codePointLength(s, end);
  return std::string(s.substr(0, end)) + "…";
}

std::string padCodePoints(std::string_view s, int width) {
  std::string out(s);
  std::size_t have = countCodePoints(s);
  if (width > 0 && have < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - have, ' ');
  return out;
}

std::string fitToCells(std::string_view s, int cells) {
  if (cells <= 0) return {};
  if (term::lineWidth(s) <= cells) return term::padRight(s, cells);
  // A wide character that would straddle the last cell before the ellipsis is left out, and
  // the cell it leaves is filled.
  return term::padRight(term::truncateToWidth(s, cells - 1) + "…", cells);
}

std::string miniBar(double percent) { return colorizePercent(percent, cellBar(percent / 20)); }

std::string formatProcessLine(std::string_view name, double cpu) {
  return fitToCells(term::sanitize(name), kNameWidth) + "  " + miniBar(cpu) + "  " + printed("%5.1f%%", cpu);
}

cardData renderProcessCard(const std::vector<ProcessInfo>& procs) {
  cardData card{"❊", "Processes", {}};
  for (std::size_t i = 0; i < procs.size() && i < kShownProcesses; ++i) {
    card.lines.push_back(formatProcessLine(procs[i].Name, procs[i].CPU));
  }
  if (procs.empty()) card.lines.push_back(subtleStyle.render("No data"));
  return card;
}

}  // namespace dorvik
