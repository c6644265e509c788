// The power card: the first battery's level, state and health, with the temperature and fan.
#include "view/cards/battery_card.hpp"

#include <utf8proc.h>

#include <cmath>

#include <fmt/format.h>

#include "format/printed.hpp"
#include "platform/term/sanitize.hpp"
#include "view/cards/cards.hpp"
#include "view/palette.hpp"

namespace dorvik {

namespace {

// Each cell stands for 100 / 16 = 6.25 percent.
constexpr int kBarCells = 16;

// Maps every code point of `s` through `map`; a byte that starts no valid sequence is kept.
template <class Map>
std::string mapCodePoints(std::string_view s, std::size_t from, Map map) {
  // Built anew instead of changed in place, because a mapped code point can take more or fewer
  // bytes than the original.
  std::string out;
  for (std::size_t i = from; i < s.size();) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // Going on by a single byte keeps the loop moving and lets it find the next valid sequence.
    if (n <= 0) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    utf8proc_uint8_t buf[4];
    auto len = utf8proc_encode_char(map(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::string lowerCase(std::string_view s) { return mapCodePoints(s, 0, utf8proc_tolower); }

}  // namespace

// Upper-cases the first code point and lower-cases the rest: "NOT CHARGING" becomes "Not
// charging".
std::string capitalizeStatus(std::string_view s) {
  if (s.empty()) return {};
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                            static_cast<utf8proc_ssize_t>(s.size()), &cp);
  // An invalid first byte is a head of its own, which mapCodePoints passes through unchanged.
  std::size_t first = n > 0 ? static_cast<std::size_t>(n) : 1;
  std::string head = mapCodePoints(s.substr(0, first), 0, utf8proc_toupper);
  return head + lowerCase(s.substr(first));
}

// The limits belong to the better side: 19.9 is danger, 20 is already warn, and 50 is ok.
std::string colorizeBattery(double percent, std::string_view s) {
  if (percent < 20) return dangerStyle.render(s);
  if (percent < 50) return warnStyle.render(s);
  return okStyle.render(s);
}

std::string batteryProgressBar(double percent) {
  // NaN would make the cell count undefined; a missing level shows as an empty bar.
  if (std::isnan(percent) || percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // The cast rounds down: 50 percent fills 8 cells, 99 percent gives 15.84 and so 15, and only 100
  // fills all 16. A level below 6.25 shows no filled cell.
  const int filled = static_cast<int>(percent / 100 * kBarCells);
  std::string bar;
  for (int i = 0; i < kBarCells; ++i) bar += i < filled ? "\u2588" : "\u2591";
  return colorizeBattery(percent, bar);
}

// Without a battery the card is one line, and the temperature and fan are not shown either.
// Otherwise it has the level line, the state line and, when there is something to put in it, the
// health line.
cardData renderBatteryCard(const std::vector<BatteryStatus>& batts, const ThermalStatus& thermal) {
  cardData card{"◪", "Power", {}};
  if (batts.empty()) {
    card.lines.push_back(subtleStyle.render("No battery"));
    return card;
  }
  const BatteryStatus& b = batts.front();
  const std::string status = term::sanitize(b.Status);
  const std::string statusLower = lowerCase(status);
  // Compared as whole words, because "discharging" and "not charging" contain "charging" too.
  const bool charging = statusLower == "charging" || statusLower == "charged";
  const bool low = b.Percent < 20;

  // Shows the level as reported, while the bar limits it to 0 to 100: a level of 104 prints as
  // 104.0% beside a full bar.
  std::string percentText = printed("%5.1f%%", b.Percent);
  // A low battery that is charging keeps plain digits, though its bar still has the danger colour.
  if (low && !charging) percentText = dangerStyle.render(percentText);
  card.lines.push_back(fmt::format("Level  {}  {}", batteryProgressBar(b.Percent), percentText));

  std::string statusText = capitalizeStatus(status);
  if (!b.TimeLeft.empty()) statusText += " · " + term::sanitize(b.TimeLeft);
  if (charging) statusText += " ⚡";
  // Charging is tested first, so a battery at 10 percent on power gets the ok style and not the
  // danger one.
  const term::Style& statusStyle = charging ? okStyle : low ? dangerStyle : subtleStyle;
  card.lines.push_back(statusStyle.render(statusText));

  std::vector<std::string> healthParts;
  if (!b.Health.empty()) healthParts.push_back(term::sanitize(b.Health));
  // A count of 0 is left out, as are a temperature and a fan speed of 0 below.
  if (b.CycleCount >= 1) healthParts.push_back(fmt::format("{} cycles", b.CycleCount));
  if (thermal.CPUTemp > 0) {
    // Both limits are exclusive: 80 degrees is still warn, and 60 is still subtle.
    const term::Style& tempStyle = thermal.CPUTemp > 80 ? dangerStyle : thermal.CPUTemp > 60 ? warnStyle : subtleStyle;
    healthParts.push_back(tempStyle.render(printed("%.0f", thermal.CPUTemp) + "°C"));
  }
  if (thermal.FanSpeed > 0) healthParts.push_back(fmt::format("{} RPM", thermal.FanSpeed));
  // With no parts there is no line at all, and front() needs at least one.
  if (!healthParts.empty()) {
    std::string line = healthParts.front();
    for (std::size_t i = 1; i < healthParts.size(); ++i) line += " · " + healthParts[i];
    card.lines.push_back(subtleStyle.render(line));
  }
  return card;
}

}  // namespace dorvik
