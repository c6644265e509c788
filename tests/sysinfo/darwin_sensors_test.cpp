// The HID event system's temperature readings as sensor records.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sysinfo/darwin_portable/sensors.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

TEST(DarwinSensors, KeepsTheServicesOrderAndValuesAsReported) {
  const std::vector<HidTemperature> readings = {
      {"PMU tdie1", 45.26}, {"", 40.0}, {"gas gauge battery", 30.5}, {"PMU tcal", 0.0}, {"NAND CH0 temp", -3.0}};
  auto sensors = sensorsFromHid(readings);
  ASSERT_TRUE(sensors.ok());
  ASSERT_EQ(sensors.value.size(), 4u);  // only the one without a name is left out
  EXPECT_EQ(sensors.value[0].sensorKey, "PMU tdie1");
  EXPECT_DOUBLE_EQ(sensors.value[0].temperature, 45.26);
  EXPECT_EQ(sensors.value[1].sensorKey, "gas gauge battery");
  EXPECT_EQ(sensors.value[2].sensorKey, "PMU tcal");
  EXPECT_DOUBLE_EQ(sensors.value[2].temperature, 0.0);  // the sensor probe drops implausible values
  EXPECT_DOUBLE_EQ(sensors.value[3].temperature, -3.0);
  for (const TemperatureSensor& s : sensors.value) {
    EXPECT_EQ(s.high, 0);
    EXPECT_EQ(s.critical, 0);
  }
}

TEST(DarwinSensors, NoNamedReadingFails) {
  auto none = sensorsFromHid({});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.err->text(), "temperature sensors are not available on this system");
  EXPECT_TRUE(none.value.empty());
  EXPECT_FALSE(sensorsFromHid({{"", 40.0}}).ok());
}

}  // namespace
}  // namespace dorvik::sysinfo::darwin
