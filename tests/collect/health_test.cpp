// The health score: the worked examples, the band edges, pressure words and clamping.
#include "collect/health.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dorvik {
namespace {

struct Inputs {
  double cpu = 0;
  double mem = 0;
  std::string pressure;
  std::optional<double> disk;  // the first disk's fill level; none: no disks
  double temp = 0;
  double read = 0;
  double write = 0;
};

struct Case {
  const char* name;
  Inputs in;
  std::int64_t score;
  std::string msg;
};

HealthScore score(const Inputs& in) {
  CPUStatus cpu;
  cpu.Usage = in.cpu;
  MemoryStatus mem;
  mem.UsedPercent = in.mem;
  mem.Pressure = in.pressure;
  std::vector<DiskStatus> disks;
  if (in.disk) {
    DiskStatus first;
    first.UsedPercent = *in.disk;
    DiskStatus second;  // only the first disk counts
    second.UsedPercent = 99;
    disks = {first, second};
  }
  DiskIOStatus io;
  io.ReadRate = in.read;
  io.WriteRate = in.write;
  ThermalStatus thermal;
  thermal.CPUTemp = in.temp;
  return calculateHealthScore(cpu, mem, disks, io, thermal);
}

TEST(CalculateHealthScore, ScoresAndVerdicts) {
  const std::string all6 =
      "Critical: High CPU, High Memory, Memory Pressure, Disk Almost Full, Overheating, Heavy Disk IO";
  const Case cases[] = {
      // The three worked examples.
      {"gentle load", {50, 60, "normal", 50, 55, 6, 4}, 88, "Good"},
      {"middle bands everywhere", {45, 72, "warn", 81, 72, 50, 30}, 64, "Fair: Memory Pressure"},
      {"top bands everywhere", {85, 90, "warn", 95, 90, 120, 80}, 9, all6},
      // A cycle where every probe failed.
      {"nothing known", {}, 100, "Excellent"},
      {"no disks", {0, 0, "", std::nullopt, 0, 0, 0}, 100, "Excellent"},
      // Band edges: the middle band includes its upper edge, the top band starts above it.
      {"cpu at 30", {30, 0, "", 0, 0, 0, 0}, 100, "Excellent"},
      {"cpu at 70", {70, 0, "", 0, 0, 0, 0}, 85, "Good"},
      {"cpu just above 70", {70.01, 0, "", 0, 0, 0, 0}, 82, "Good: High CPU"},
      {"memory at 80", {0, 80, "", 0, 0, 0, 0}, 87, "Good"},
      {"memory just above 80", {0, 80.5, "", 0, 0, 0, 0}, 84, "Good: High Memory"},
      {"disk at 90", {0, 0, "", 90, 0, 0, 0}, 90, "Excellent"},
      {"disk just above 90", {0, 0, "", 90.3, 0, 0, 0}, 86, "Good: Disk Almost Full"},
      {"85 degrees", {0, 0, "", 0, 85, 0, 0}, 85, "Good"},
      {"above 85 degrees", {0, 0, "", 0, 85.5, 0, 0}, 85, "Good: Overheating"},
      {"60 degrees", {0, 0, "", 0, 60, 0, 0}, 100, "Excellent"},
      {"150 MB/s", {0, 0, "", 0, 0, 100, 50}, 90, "Excellent"},
      {"above 150 MB/s", {0, 0, "", 0, 0, 100, 50.5}, 90, "Excellent: Heavy Disk IO"},
      {"negative temperature costs nothing", {0, 0, "", 0, -95, 0, 0}, 100, "Excellent"},
      // Pressure is compared as a whole lower-case word.
      {"critical pressure", {0, 0, "critical", 0, 0, 0, 0}, 85, "Good: Critical Memory"},
      {"Warn", {0, 0, "Warn", 0, 0, 0, 0}, 100, "Excellent"},
      {"WARN", {0, 0, "WARN", 0, 0, 0, 0}, 100, "Excellent"},
      {"warn with a space", {0, 0, " warn", 0, 0, 0, 0}, 100, "Excellent"},
      {"warning", {0, 0, "warning", 0, 0, 0, 0}, 100, "Excellent"},
      {"critical with a space", {0, 0, "critical ", 0, 0, 0, 0}, 100, "Excellent"},
      // Verdict edges on the score.
      {"score 75", {0, 100, "", 0, 0, 0, 0}, 75, "Good: High Memory"},
      {"score 60", {100, 0, "", 90, 0, 0, 0}, 60, "Fair: High CPU"},
      {"score 40", {100, 100, "warn", 0, 0, 0, 0}, 40, "Poor: High CPU, High Memory, Memory Pressure"},
      {"score 39.9", {100, 100, "warn", 0, 0, 51, 0}, 39, "Critical: High CPU, High Memory, Memory Pressure"},
      // 115 points of penalties clamp at 0; the CPU penalty keeps growing above 100 %.
      {"115 points",
       {100, 100, "critical", 100, 90, 150, 50},
       0,
       "Critical: High CPU, High Memory, Critical Memory, Disk Almost Full, Overheating, Heavy Disk IO"},
      {"cpu at 200 %", {200, 0, "", 0, 0, 0, 0}, 27, "Critical: High CPU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HealthScore got = score(c.in);
    EXPECT_EQ(got.score, c.score);
    EXPECT_EQ(got.msg, c.msg);
  }
}

}  // namespace
}  // namespace dorvik
