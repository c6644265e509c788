// STUB: placeholder until this module lands.

namespace dorvik {
}  // namespace dorvik
