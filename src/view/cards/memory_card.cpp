// The memory card: used and free memory, swap and the kernel's memory-pressure level.
#include <fmt/format.h>

#include "format/printed.hpp"
#include "platform/term/sanitize.hpp"
#include "view/cards/cards.hpp"
#include "view/palette.hpp"

namespace dorvik {
namespace {

const term::Style& pressureStyle(const std::string& pressure) {
  if (pressure == "warn") return warnStyle;
  if (pressure == "critical") return dangerStyle;
  return okStyle;
}

}  // namespace

cardData renderMemoryCard(const MemoryStatus& mem) {
  cardData card;
  card.icon = "\u25EB";
  card.title = "Memory";
  card.lines.reserve(6);

  const double freePercent = 100 - mem.UsedPercent;
  // Unsigned arithmetic would wrap to an absurd size if a reading ever had Used above Total.
  const std::uint64_t available = mem.Total > mem.Used ? mem.Total - mem.Used : 0;
  const double swapPercent =
      mem.SwapTotal > 0 ? static_cast<double>(mem.SwapUsed) / static_cast<double>(mem.SwapTotal) * 100 : 0;

  card.lines.push_back(fmt::format("Used   {}  {}%", progressBar(mem.UsedPercent), printed("%5.1f", mem.UsedPercent)));
  card.lines.push_back(subtleStyle.render(fmt::format("{} / {} total", humanBytes(mem.Used), humanBytes(mem.Total))));
  card.lines.push_back(fmt::format("Free   {}  {}%", progressBar(freePercent), printed("%5.1f", freePercent)));
  card.lines.push_back(subtleStyle.render(fmt::format("{} available", humanBytes(available))));

  if (mem.SwapTotal == 0 && mem.SwapUsed == 0) {
    card.lines.push_back("Swap   " + subtleStyle.render("not in use"));
  } else {
    card.lines.push_back(fmt::format(
        "Swap   {}  {}% {}", progressBar(swapPercent), printed("%5.1f", swapPercent),
        subtleStyle.render(fmt::format("({}/{})", humanBytesCompact(mem.SwapUsed), humanBytesCompact(mem.SwapTotal)))));
  }

  if (!mem.Pressure.empty()) {
    card.lines.push_back(pressureStyle(mem.Pressure).render("Status " + term::sanitize(mem.Pressure)));
  }
  return card;
}

}  // namespace dorvik
