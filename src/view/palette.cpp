// STUB: placeholder until this module lands.
#include "view/palette.hpp"

namespace dorvik {
const term::Style titleStyle{"#C79FD7", true};
}  // namespace dorvik
