// STUB: placeholder until the battery, thermal and sensor probes land.
#include "probes/battery.hpp"

namespace dorvik {
Result<std::vector<BatteryStatus>> collectBatteries(Deps&, PowerReportCache&) { return {}; }
std::vector<BatteryStatus> parsePMSet(std::string_view, const std::string&, std::int64_t) { return {}; }
std::pair<std::string, std::int64_t> getCachedPowerData(Deps&, PowerReportCache&) { return {}; }
std::string getSystemPowerOutput(Deps&, PowerReportCache&) { return {}; }
ThermalStatus collectThermal(Deps&, PowerReportCache&) { return {}; }
Result<std::vector<SensorReading>> collectSensors(Deps&) { return {}; }
std::string prettifyLabel(std::string_view key) { return std::string(key); }
}  // namespace dorvik
