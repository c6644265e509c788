#pragma once
// Both ways of waiting for input are built everywhere and run the same tests, where the
// platform allows them.
#include <gtest/gtest.h>

#include <string>

#include "platform/tui/input_wait.hpp"

namespace dorvik::tui::testing {

inline std::string methodName(InputWaitMethod method) { return method == InputWaitMethod::poll ? "poll" : "select"; }

inline const auto kWaitMethods = ::testing::Values(InputWaitMethod::poll, InputWaitMethod::select);

// The ways a terminal can be waited on: macOS's poll() answers POLLNVAL for one, so there the
// tests that wait on a pseudo-terminal run with select() alone.
#if defined(__APPLE__)
inline const auto kTerminalWaitMethods = ::testing::Values(InputWaitMethod::select);
#else
inline const auto kTerminalWaitMethods = kWaitMethods;
#endif

}  // namespace dorvik::tui::testing
