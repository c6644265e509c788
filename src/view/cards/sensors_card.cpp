// STUB: placeholder until this card lands.
#include "view/cards/cards.hpp"

namespace dorvik {
cardData renderSensorsCard(const std::vector<SensorReading>&) { return {}; }
bool hasSensorData(const std::vector<SensorReading>&) { return false; }
}  // namespace dorvik
