// STUB: placeholder until this module lands.
#include "probes/cpu.hpp"

namespace dorvik {
}  // namespace dorvik
