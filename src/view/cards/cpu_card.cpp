// STUB: placeholder until this module lands.
#include "view/cards/cards.hpp"

namespace dorvik {
}  // namespace dorvik
