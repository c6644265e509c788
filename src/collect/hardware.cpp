// STUB: placeholder until this module lands.
#include "collect/collector.hpp"

namespace dorvik {
}  // namespace dorvik
