// STUB: placeholder until this card lands.
#include "view/cards/cards.hpp"

namespace dorvik {
cardData renderProcessCard(const std::vector<ProcessInfo>&) { return {}; }
std::string shorten(std::string_view s, int) { return std::string(s); }
}  // namespace dorvik
