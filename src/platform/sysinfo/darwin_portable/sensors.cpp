/*
 * Copies named temperature readings into sensor records, values unchanged, and fails if none
 * remain.
 */
#include "platform/sysinfo/darwin_portable/sensors.hpp"

namespace dorvik::sysinfo::darwin {

Result<std::vector<TemperatureSensor>> sensorsFromHid(const std::vector<HidTemperature>& readings) {
  std::vector<TemperatureSensor> sensors;
  sensors.reserve(readings.size());
  for (const HidTemperature& r : readings) {
    // The product name becomes the sensor key, so a nameless reading would have nothing to
    // identify it.
    if (r.product.empty()) continue;
    TemperatureSensor s;
    s.sensorKey = r.product;
    s.temperature = r.celsius;
    sensors.push_back(std::move(s));
  }
  // Tested after filtering, so a list of nameless readings fails just like an empty one.
  if (sensors.empty()) {
    return failure<std::vector<TemperatureSensor>>(Error("temperature sensors are not available on this system"));
  }
  return success(std::move(sensors));
}

}  // namespace dorvik::sysinfo::darwin
