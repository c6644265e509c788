// STUB: placeholder until this module lands.
#include "platform/exec/runner.hpp"

namespace dorvik {
namespace exec {
namespace { class Stub final : public Runner { public:
 CmdOutput runCmd(const Context&, const std::string&, const std::vector<std::string>&) override { return {"", Error("not implemented")}; }
 bool commandExists(const std::string&) override { return false; } }; }
Runner& systemRunner() { static Stub s; return s; }
void terminateRunningChildren() {}
}
}  // namespace dorvik
