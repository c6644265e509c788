#pragma once
// Battery probe, with the thermal and sensor probes that share its power report.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "probes/deps.hpp"
#include "probes/tool_failures.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// The `system_profiler SPPowerDataType` report, cached for 30 s. The battery and thermal
// tasks of one cycle share it; the mutex is held across check, run and store. The report
// is run at most once per cycle: the collection cycle calls newCycle() before its tasks.
struct PowerReportCache {
  std::mutex mu;
  std::string output;
  TimePoint fetchedAt{};
  bool valid = false;
  bool refreshTried = false;  // a refresh already ran in this cycle
  static constexpr std::chrono::seconds ttl{30};
  void newCycle() {
    std::lock_guard<std::mutex> lock(mu);
    refreshTried = false;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mu);
    output.clear();
    fetchedAt = TimePoint{};
    valid = false;
    refreshTried = false;
  }
};

// The error of a machine where no source shows a battery: the power card then says "No battery".
inline constexpr std::string_view kNoBatteryData = "no battery data found";

Result<std::vector<BatteryStatus>> collectBatteries(Deps& deps, PowerReportCache& power);
std::vector<BatteryStatus> parsePMSet(std::string_view raw, const std::string& health, std::int64_t cycles);
std::pair<std::string, std::int64_t> getCachedPowerData(Deps& deps, PowerReportCache& power);
std::string getSystemPowerOutput(Deps& deps, PowerReportCache& power);

// The thermal-level sysctl, unknown on most Macs, is remembered in `failures`.
ThermalStatus collectThermal(Deps& deps, PowerReportCache& power, ToolFailureMemory& failures);
Result<std::vector<SensorReading>> collectSensors(Deps& deps);
std::string prettifyLabel(std::string_view key);

}  // namespace dorvik
