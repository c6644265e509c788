#pragma once
// Every fake platform layer in one place, wired into a Deps, plus reading canned tool output.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "probes/deps.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_runner.hpp"
#include "support/fake_sysinfo.hpp"

namespace dorvik::testing {

struct FakeDeps {
  FakeRunner runner;
  FakeSysInfo sys;
  FakeClock clock;
  MapEnvironment env;

  Deps deps() { return Deps{&runner, &sys, &clock, &env}; }
};

// The path of tests/fixtures/<relative>.
inline std::string fixturePath(const std::string& relative) { return std::string(DORVIK_FIXTURES) + "/" + relative; }

// The whole content of tests/fixtures/<relative>; fails the test when it cannot be read.
inline std::string readFixture(const std::string& relative) {
  std::ifstream in(fixturePath(relative), std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace dorvik::testing
