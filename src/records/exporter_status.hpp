#pragma once
// What the exporter tells of itself beside the machine's figures: what it is, and how its own
// process fares (the families every Prometheus exporter serves).
#include <cstdint>
#include <string>

namespace dorvik {

struct OwnProcessStatus {
  double CPUSeconds = 0;  // user and system time so far
  std::uint64_t ResidentBytes = 0;
  std::uint64_t VirtualBytes = 0;
  std::uint64_t OpenFDs = 0;
  std::uint64_t MaxFDs = 0;  // 0: no limit, or not known
  double StartTimeSeconds = 0;  // seconds since 1970; 0: not known
};

struct ExporterStatus {
  std::string Version;   // "0.1.0"
  std::string Compiler;  // "gcc 12.2.0", "clang 17.0.0"
  bool ProcessRead = false;  // the figures below were read
  OwnProcessStatus Process;
};

}  // namespace dorvik
