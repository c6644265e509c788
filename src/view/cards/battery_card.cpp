// STUB: placeholder until this card lands.
#include "view/cards/cards.hpp"

namespace dorvik {
cardData renderBatteryCard(const std::vector<BatteryStatus>&, const ThermalStatus&) { return {}; }

}  // namespace dorvik
