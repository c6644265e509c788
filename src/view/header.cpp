// STUB: placeholder until this module lands.
#include "view/header.hpp"

namespace dorvik {
}  // namespace dorvik
