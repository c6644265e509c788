// The CPU card: total usage, load averages and the three busiest cores.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "format/printed.hpp"
#include "view/cards/cards.hpp"
#include "view/palette.hpp"

namespace dorvik {
namespace {

constexpr std::size_t maxCores = 3;

struct coreUsage {
  std::size_t idx;
  double val;
};

// A NaN reading sorts last instead of breaking the ordering the sort relies on.
double sortKey(double v) { return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v; }

}  // namespace

cardData renderCPUCard(const CPUStatus& cpu) {
  cardData card;
  card.icon = "\u25C9";
  card.title = "CPU";
  card.lines.reserve(2 + maxCores);

  card.lines.push_back(fmt::format("Total  {}  {}%", progressBar(cpu.Usage), printed("%5.1f", cpu.Usage)));

  const std::string loads =
      fmt::format("{} / {} / {}", printed("%.2f", cpu.Load1), printed("%.2f", cpu.Load5), printed("%.2f", cpu.Load15));
  if (cpu.PCoreCount > 0 && cpu.ECoreCount > 0) {
    card.lines.push_back(
        subtleStyle.render(fmt::format("Load   {}  ({}P+{}E)", loads, cpu.PCoreCount, cpu.ECoreCount)));
  } else {
    card.lines.push_back(subtleStyle.render(fmt::format("{}  ({} cores)", loads, cpu.LogicalCPU)));
  }

  if (cpu.PerCoreEstimated) {
    card.lines.push_back(subtleStyle.render("Per-core data unavailable (using averaged load)"));
  } else if (!cpu.PerCore.empty()) {
    std::vector<coreUsage> cores;
    cores.reserve(cpu.PerCore.size());
    for (std::size_t i = 0; i < cpu.PerCore.size(); ++i) cores.push_back({i, cpu.PerCore[i]});
    const std::size_t shown = std::min(maxCores, cores.size());
    // Only the busiest few are shown, so only they need ordering.
    std::partial_sort(cores.begin(), cores.begin() + static_cast<std::ptrdiff_t>(shown), cores.end(),
                      [](const coreUsage& a, const coreUsage& b) { return sortKey(a.val) > sortKey(b.val); });
    for (std::size_t i = 0; i < shown; ++i) {
      card.lines.push_back(fmt::format("Core{:<2} {}  {}%", cores[i].idx + 1, progressBar(cores[i].val),
                                       printed("%5.1f", cores[i].val)));
    }
  }
  return card;
}

}  // namespace dorvik
