#pragma once
// The platform layers a probe may touch, passed in so tests replace every one of them.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.hpp"
#include "platform/cpus.hpp"
#include "platform/env.hpp"
#include "platform/exec/runner.hpp"
#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik {

struct Deps {
  exec::Runner* runner = nullptr;
  sysinfo::SystemInfo* sys = nullptr;
  Clock* clock = nullptr;
  const Environment* env = nullptr;
  // The logical CPUs available to the process, where the CPU counts fall back to it.
  std::function<std::int64_t()> availableCPUs = &dorvik::availableCPUs;
};

}  // namespace dorvik
