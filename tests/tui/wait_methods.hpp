#pragma once
// Both ways of waiting for input are built everywhere and run the same tests.
#include <gtest/gtest.h>

#include <string>

#include "platform/tui/input_wait.hpp"

namespace dorvik::tui::testing {

inline std::string methodName(InputWaitMethod method) {
  return method == InputWaitMethod::poll ? "poll" : "select";
}

inline const auto kWaitMethods =
    ::testing::Values(InputWaitMethod::poll, InputWaitMethod::select);

}  // namespace dorvik::tui::testing
