// STUB: placeholder until this module lands.
#include "probes/memory.hpp"

namespace dorvik {
}  // namespace dorvik
