#pragma once
// Temperature sensors of the macOS backend: the readings the HID event system reports, one per
// temperature service, turned into sensor records. Portable, so that it is tested on every
// platform.
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo::darwin {

// One temperature service as the reader found it: its product name ("PMU tdie1", "gas gauge
// battery") and the value of its current temperature event, in degrees Celsius.
struct HidTemperature {
  std::string product;
  double celsius = 0;
};

// One sensor record per reading, in the services' order; a reading without a name is left out.
// Judging whether a value is plausible is the sensor probe's business, not this one's. Fails when
// no reading is left, as on a Mac whose sensors the HID event system does not list (Intel).
Result<std::vector<TemperatureSensor>> sensorsFromHid(const std::vector<HidTemperature>& readings);

}  // namespace dorvik::sysinfo::darwin
