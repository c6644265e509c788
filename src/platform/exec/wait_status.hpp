#pragma once
// The text of a child's end: "exit status 2", "signal: killed".
#include <string>

namespace dorvik::exec {

// The name of a signal as the error texts use it ("killed", "terminated").
std::string signalName(int sig);

// Text for a wait status that is not a clean exit with status 0; empty for a clean exit.
std::string describeWaitStatus(int status);

}  // namespace dorvik::exec
