#include "probes/power_supply.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace dorvik {
namespace {

using namespace text;

// What a health of "Normal" needs, in percent of the design capacity.
constexpr double kNormalHealthShare = 80;
// A longer estimate than this (over a hundred days) is no estimate: a drain near zero.
constexpr double kMaxHoursLeft = 2400;

std::optional<double> positive(std::string_view text) {
  std::optional<std::int64_t> v = parseI64(trim(text));
  if (!v || *v <= 0) return std::nullopt;
  return static_cast<double>(*v);
}

}  // namespace

std::string batteryHealth(std::string_view full, std::string_view design) {
  std::optional<double> f = positive(full), d = positive(design);
  if (!f || !d) return "";
  return *f / *d * 100 >= kNormalHealthShare ? "Normal" : std::string(kWornBattery);
}

std::string batteryTimeLeft(std::string_view now, std::string_view drain) {
  std::optional<double> left = positive(now);
  // Some gauges report the drain as a negative current while discharging.
  std::optional<std::int64_t> rate = parseI64(trim(drain));
  if (!left || !rate || *rate == 0 || *rate == INT64_MIN) return "";
  const double hours = *left / static_cast<double>(*rate < 0 ? -*rate : *rate);
  if (!(hours <= kMaxHoursLeft)) return "";
  const std::int64_t minutes = std::llround(hours * 60);
  return fmt::format("{}:{:02}", minutes / 60, minutes % 60);
}

BatteryStatus batteryFromPowerSupply(const sysinfo::PowerSupplyFiles& files) {
  BatteryStatus b;
  b.Percent = parseReal(trim(files.capacity)).value_or(0);
  std::string_view status = trim(files.status);
  b.Status = status.empty() ? "Unknown" : std::string(status);
  b.CycleCount = positive(files.cycleCount) ? parseI64(trim(files.cycleCount)).value_or(0) : 0;
  // Energy figures where the gauge gives them, otherwise charge figures: never one of each.
  const bool energy = positive(files.energyFull) && positive(files.energyFullDesign);
  b.Health = energy ? batteryHealth(files.energyFull, files.energyFullDesign)
                    : batteryHealth(files.chargeFull, files.chargeFullDesign);
  if (status == "Discharging") {
    b.TimeLeft = batteryTimeLeft(files.energyNow, files.powerNow);
    if (b.TimeLeft.empty()) b.TimeLeft = batteryTimeLeft(files.chargeNow, files.currentNow);
  }
  return b;
}

std::optional<double> batteryTemperature(std::string_view temp) {
  std::optional<double> tenths = positive(temp);
  if (!tenths) return std::nullopt;
  return *tenths / 10.0;
}

}  // namespace dorvik
