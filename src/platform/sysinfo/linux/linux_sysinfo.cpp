// STUB: placeholder until this module lands.
#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik {
namespace sysinfo { std::unique_ptr<SystemInfo> makeSystemInfo() { return nullptr; } }
}  // namespace dorvik
