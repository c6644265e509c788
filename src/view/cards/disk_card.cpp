// The disk card: one line per disk, internal ones first, then the read and write rates.
#include "view/cards/disk_card.hpp"

#include <string>

#include <fmt/format.h>

#include "format/printed.hpp"
#include "view/cards/cards.hpp"
#include "view/cards/cell_bar.hpp"
#include "view/palette.hpp"

namespace dorvik {

namespace {

std::string rateLine(std::string_view label, double rate) {
  return fmt::format("{}{}  {} MB/s", label, ioBar(rate), printed("%.1f", rate));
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
  return fmt::format("{:<6} {}  {}% ({}/{})", label, progressBar(d.UsedPercent), printed("%5.1f", d.UsedPercent),
                     humanBytesShort(d.Used), humanBytesShort(d.Total));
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
