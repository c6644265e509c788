#pragma once
// A Linux battery's figures from the attribute files of its /sys/class/power_supply folder.
// Pure: the texts come in as the kernel wrote them (energies in µWh, charges in µAh, power in
// µW, current in µA, temperature in tenths of a degree Celsius).
#include <optional>
#include <string>
#include <string_view>

#include "platform/sysinfo/sysinfo.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// The health the Mac's power report would give: "Normal" while the battery holds at least
// 80 % of its design capacity, otherwise the worn wording below; empty without both figures.
inline constexpr std::string_view kWornBattery = "Service Recommended";
std::string batteryHealth(std::string_view full, std::string_view design);
// While discharging: what is left over the present drain, as pmset writes it ("4:32"); empty
// without a drain or either figure.
std::string batteryTimeLeft(std::string_view now, std::string_view drain);
BatteryStatus batteryFromPowerSupply(const sysinfo::PowerSupplyFiles& files);
// The `temp` file in degrees Celsius; nothing unless it is a whole number above 0.
std::optional<double> batteryTemperature(std::string_view temp);

}  // namespace dorvik
