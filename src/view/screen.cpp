// STUB: placeholder until this module lands.
#include "view/screen.hpp"

namespace dorvik {
}  // namespace dorvik
