#pragma once
// Battery probe, with the thermal and sensor probes that share its power report.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"

namespace dorvik {

// The `system_profiler SPPowerDataType` report, cached for 30 s. The battery and thermal
// tasks of one cycle share it; the mutex is held across check, run and store.
struct PowerReportCache {
  std::mutex mu;
  std::string output;
  TimePoint fetchedAt{};
  bool valid = false;
  static constexpr std::chrono::seconds ttl{30};
  void reset() {
    std::lock_guard<std::mutex> lock(mu);
    output.clear();
    fetchedAt = TimePoint{};
    valid = false;
  }
};

Result<std::vector<BatteryStatus>> collectBatteries(Deps& deps, PowerReportCache& power);
std::vector<BatteryStatus> parsePMSet(std::string_view raw, const std::string& health, std::int64_t cycles);
std::pair<std::string, std::int64_t> getCachedPowerData(Deps& deps, PowerReportCache& power);
std::string getSystemPowerOutput(Deps& deps, PowerReportCache& power);

ThermalStatus collectThermal(Deps& deps, PowerReportCache& power);
Result<std::vector<SensorReading>> collectSensors(Deps& deps);
std::string prettifyLabel(std::string_view key);

}  // namespace dorvik
