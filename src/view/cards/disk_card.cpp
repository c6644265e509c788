// The disk card: one line per disk, internal ones first, then the read and write rates.
#include "view/cards/disk_card.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "view/cards/cards.hpp"
#include "view/cards/cell_bar.hpp"
#include "view/palette.hpp"

namespace dorvik {

namespace {

// printf's own conversion, so widths, rounding and nan/inf read exactly as "%5.1f" prints them.
std::string printedNumber(const char* format, double v) {
  int n = std::snprintf(nullptr, 0, format, v);
  if (n < 0) return {};
  // A huge value prints hundreds of digits; the text is sized to fit rather than cut.
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, v);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string rateLine(std::string_view label, double rate) {
  return fmt::format("{}{}  {} MB/s", label, ioBar(rate), printedNumber("%.1f", rate));
}

}  // namespace

DiskGroups splitDisks(const std::vector<DiskStatus>& disks) {
  DiskGroups groups;
  for (const auto& d : disks) (d.External ? groups.external : groups.internal).push_back(d);
  return groups;
}

std::string diskLabel(std::string_view prefix, int index, int total) {
  if (total == 1) return std::string(prefix);
  return fmt::format("{}{}", prefix, index + 1);
}

std::string formatDiskLine(std::string_view label, const DiskStatus& d) {
  return fmt::format("{:<6} {}  {}% ({}/{})", label, progressBar(d.UsedPercent),
                     printedNumber("%5.1f", d.UsedPercent), humanBytesShort(d.Used), humanBytesShort(d.Total));
}

std::string ioBar(double rate) {
  // Fill and colour use different scales: the bar is full from 50 MB/s, red only above 80.
  std::string bar = cellBar(rate / 10);
  if (rate > 80) return dangerStyle.render(bar);
  if (rate > 30) return warnStyle.render(bar);
  return okStyle.render(bar);
}

cardData renderDiskCard(const std::vector<DiskStatus>& disks, const DiskIOStatus& io) {
  cardData card{"▥", "Disk", {}};
  if (disks.empty()) {
    card.lines.push_back(subtleStyle.render("Collecting..."));
  } else {
    DiskGroups groups = splitDisks(disks);
    auto addGroup = [&](std::string_view prefix, const std::vector<DiskStatus>& group) {
      int total = static_cast<int>(group.size());
      for (int i = 0; i < total; ++i) card.lines.push_back(formatDiskLine(diskLabel(prefix, i, total), group[i]));
    };
    addGroup("INTR", groups.internal);
    addGroup("EXTR", groups.external);
  }
  card.lines.push_back(rateLine("Read   ", io.ReadRate));
  card.lines.push_back(rateLine("Write  ", io.WriteRate));
  return card;
}

}  // namespace dorvik
