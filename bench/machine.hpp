#pragma once
// A realistic machine for the benchmarks: a full snapshot as a busy laptop would give it,
// and the fake platform layers that make Collect produce one without touching the host.
#include <string>

#include "platform/env.hpp"
#include "probes/deps.hpp"
#include "records/snapshot.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_runner.hpp"
#include "support/fake_sysinfo.hpp"

namespace dorvik::bench {

// The whole content of tests/fixtures/<relative>; empty when it cannot be read.
std::string fixture(const std::string& relative);

// Every card filled: twelve cores, three disks, three interfaces, a battery, sensors and
// five processes, with a health message and an error line.
MetricsSnapshot fullSnapshot();

// A laptop on which every tool answers with canned output and every facility call succeeds.
struct FakeLaptop {
  testing::FakeRunner runner;
  testing::FakeSysInfo sys;
  testing::FakeClock clock;
  MapEnvironment env;

  FakeLaptop();
  Deps deps() { return Deps{&runner, &sys, &clock, &env}; }
  // Moves the counters and the clock on by one refresh, so rates are not all zero.
  void advance();
};

// Realistic `ps -Aceo pcpu,pmem,comm -r` and `ps -Aceo pcpu` output for `processes` processes.
std::string psProcessesOutput(int processes);
std::string psCPUOutput(int processes);

}  // namespace dorvik::bench
