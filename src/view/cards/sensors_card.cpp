// The sensors card: every temperature reading, coloured by how hot it is.
#include "view/cards/sensors_card.hpp"

#include "format/printed.hpp"
#include "platform/term/sanitize.hpp"
#include "view/cards/cards.hpp"
#include "view/cards/process_card.hpp"
#include "view/palette.hpp"

namespace dorvik {

namespace {
constexpr int kLabelWidth = 12;
}  // namespace

std::string colorizeTemp(double t) {
  const std::string text = printed("%.1f", t);
  if (t >= 85) return dangerStyle.render(text);
  if (t >= 70) return warnStyle.render(text);
  return subtleStyle.render(text);
}

bool hasSensorData(const std::vector<SensorReading>& sensors) {
  for (const auto& s : sensors) {
    if (s.Note.empty() && s.Value > 0) return true;
  }
  return false;
}

cardData renderSensorsCard(const std::vector<SensorReading>& sensors) {
  cardData card{"◈", "Sensors", {}};
  for (const auto& s : sensors) {
    if (!s.Note.empty()) continue;
    std::string label = padCodePoints(shorten(term::sanitize(s.Label), kLabelWidth), kLabelWidth);
    card.lines.push_back(label + " " + colorizeTemp(s.Value) + term::sanitize(s.Unit));
  }
  if (card.lines.empty()) card.lines.push_back(subtleStyle.render("No sensors"));
  return card;
}

}  // namespace dorvik
