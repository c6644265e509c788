// The CPU card: total usage, load averages and the three busiest cores.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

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

  card.lines.push_back(fmt::format("Total  {}  {:5.1f}%", progressBar(cpu.Usage), cpu.Usage));

  if (cpu.PCoreCount > 0 && cpu.ECoreCount > 0) {
    card.lines.push_back(
        subtleStyle.render(fmt::format("Load   {:.2f} / {:.2f} / {:.2f}  ({}P+{}E)", cpu.Load1,
                                       cpu.Load5, cpu.Load15, cpu.PCoreCount, cpu.ECoreCount)));
  } else {
    card.lines.push_back(subtleStyle.render(fmt::format(
        "{:.2f} / {:.2f} / {:.2f}  ({} cores)", cpu.Load1, cpu.Load5, cpu.Load15, cpu.LogicalCPU)));
  }

  if (cpu.PerCoreEstimated) {
    card.lines.push_back(subtleStyle.render("Per-core data unavailable (using averaged load)"));
  } else if (!cpu.PerCore.empty()) {
    std::vector<coreUsage> cores;
    cores.reserve(cpu.PerCore.size());
    for (std::size_t i = 0; i < cpu.PerCore.size(); ++i) cores.push_back({i, cpu.PerCore[i]});
    const std::size_t shown = std::min(maxCores, cores.size());
    // Only the busiest few are shown, so only they need ordering.
    std::partial_sort(
        cores.begin(), cores.begin() + static_cast<std::ptrdiff_t>(shown), cores.end(),
        [](const coreUsage& a, const coreUsage& b) { return sortKey(a.val) > sortKey(b.val); });
    for (std::size_t i = 0; i < shown; ++i) {
      card.lines.push_back(fmt::format("Core{:<2} {}  {:5.1f}%", cores[i].idx + 1,
                                       progressBar(cores[i].val), cores[i].val));
    }
  }
  return card;
}

}  // namespace dorvik
