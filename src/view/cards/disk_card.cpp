// STUB: placeholder until this card lands.
#include "view/cards/cards.hpp"

namespace dorvik {
cardData renderDiskCard(const std::vector<DiskStatus>&, const DiskIOStatus&) { return {}; }

}  // namespace dorvik
