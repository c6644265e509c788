// A Linux battery's health, time left and temperature from its power-supply attribute texts.
#include "probes/power_supply.hpp"

#include <gtest/gtest.h>

namespace dorvik {
namespace {

TEST(BatteryHealth, NormalFromEightyPercentOfTheDesign) {
  struct Case {
    const char* full;
    const char* design;
    std::string want;
  };
  const Case cases[] = {
      {"41600000\n", "52000000\n", "Normal"},      // exactly 80 %
      {"41599999", "52000000", "Service Recommended"},
      {"53000000", "52000000", "Normal"},          // a new battery above its design
      {"3000000", "4000000", "Service Recommended"},
      {"45000000", "0", ""},                       // no design figure
      {"", "52000000", ""},
      {"-1", "52000000", ""},
      {"45000000", "lots", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.full) + " of " + c.design);
    EXPECT_EQ(batteryHealth(c.full, c.design), c.want);
  }
}

TEST(BatteryTimeLeft, HoursAndMinutesAsPmsetWritesThem) {
  struct Case {
    const char* now;
    const char* drain;
    std::string want;
  };
  const Case cases[] = {
      {"25650000", "9500000", "2:42"},   // 2.7 h
      {"1500000", "-1000000", "1:30"},   // a gauge that gives the drain as a negative current
      {"100000", "1200000", "0:05"},
      {"52000000", "5000000", "10:24"},
      {"25650000", "0", ""},             // no drain: no estimate
      {"0", "9500000", ""},
      {"25650000", "", ""},
      {"9223372036854775807", "1", ""},  // beyond any real estimate
      {"25650000", "-9223372036854775808", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.now) + " over " + c.drain);
    EXPECT_EQ(batteryTimeLeft(c.now, c.drain), c.want);
  }
}

TEST(BatteryFromPowerSupply, FieldsAsTheMacsToolsGiveThem) {
  sysinfo::PowerSupplyFiles files;
  files.capacity = "57\n";
  files.status = "Discharging\n";
  files.cycleCount = "412\n";
  files.energyFull = "45000000";
  files.energyFullDesign = "52000000";
  files.energyNow = "25650000";
  files.powerNow = "9500000";
  // Charge figures beside energy ones are not mixed in: the energy pair decides.
  files.chargeFull = "1";
  files.chargeFullDesign = "4000000";
  BatteryStatus b = batteryFromPowerSupply(files);
  EXPECT_EQ(b.Percent, 57);
  EXPECT_EQ(b.Status, "Discharging");
  EXPECT_EQ(b.TimeLeft, "2:42");
  EXPECT_EQ(b.Health, "Normal");
  EXPECT_EQ(b.CycleCount, 412);

  files.status = "Charging";
  files.cycleCount = "-3";
  b = batteryFromPowerSupply(files);
  EXPECT_EQ(b.TimeLeft, "") << "time left only while discharging";
  EXPECT_EQ(b.CycleCount, 0);

  // Only charge figures: the charge pairs stand in for health and time left.
  sysinfo::PowerSupplyFiles charge;
  charge.capacity = "40";
  charge.status = "Discharging";
  charge.chargeFull = "3000000";
  charge.chargeFullDesign = "4000000";
  charge.chargeNow = "1500000";
  charge.currentNow = "1000000";
  b = batteryFromPowerSupply(charge);
  EXPECT_EQ(b.Health, "Service Recommended");
  EXPECT_EQ(b.TimeLeft, "1:30");

  b = batteryFromPowerSupply(sysinfo::PowerSupplyFiles{});
  EXPECT_EQ(b.Status, "Unknown");
  EXPECT_EQ(b.Health, "");
  EXPECT_EQ(b.TimeLeft, "");
}

TEST(BatteryTemperature, TenthsOfADegree) {
  EXPECT_EQ(batteryTemperature("312\n"), 31.2);
  EXPECT_EQ(batteryTemperature("0"), std::nullopt);
  EXPECT_EQ(batteryTemperature("-50"), std::nullopt);
  EXPECT_EQ(batteryTemperature("31.2"), std::nullopt);
  EXPECT_EQ(batteryTemperature(""), std::nullopt);
}

}  // namespace
}  // namespace dorvik
