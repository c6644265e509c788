// STUB: placeholder until this card lands.
#include "view/cards/cards.hpp"

namespace dorvik {
cardData renderNetworkCard(const std::vector<NetworkStatus>&, const ProxyStatus&) { return {}; }

}  // namespace dorvik
