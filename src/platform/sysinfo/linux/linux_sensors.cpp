// Temperature sensors: hwmon first, the thermal zones when hwmon has none.
#include <algorithm>
#include <utility>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

namespace {

constexpr std::size_t kSmallFile = 4096;

// Entries named prefix + number, in numeric order (hwmon2 before hwmon10).
std::vector<std::pair<std::uint64_t, std::string>> numbered(const std::vector<std::string>& names,
                                                            std::string_view prefix, std::string_view suffix = {}) {
  std::vector<std::pair<std::uint64_t, std::string>> found;
  for (const std::string& name : names) {
    std::string_view n = name;
    if (!n.starts_with(prefix) || n.size() < prefix.size() + suffix.size()) continue;
    if (n.substr(n.size() - suffix.size()) != suffix) continue;
    std::optional<std::uint64_t> index = parseU64(n.substr(prefix.size(), n.size() - prefix.size() - suffix.size()));
    if (index) found.emplace_back(*index, name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string firstLineOf(const std::string& file) {
  Result<std::string> text = readFile(file, kSmallFile);
  return text.ok() ? parseHostname(text.value) : std::string();
}

double milliCelsiusOr0(const std::string& file) {
  Result<std::string> text = readFile(file, kSmallFile);
  if (!text.ok()) return 0;
  return parseMilliCelsius(text.value).value_or(0);
}

}  // namespace

Result<std::vector<TemperatureSensor>> LinuxSystemInfo::temperatures() {
  std::vector<TemperatureSensor> sensors;

  const std::string hwmonRoot = path("sys/class/hwmon");
  Result<std::vector<std::string>> chips = listDirectory(hwmonRoot);
  if (chips.ok()) {
    for (const auto& [chipIndex, chip] : numbered(chips.value, "hwmon")) {
      const std::string dir = joinPath(hwmonRoot, chip);
      Result<std::vector<std::string>> files = listDirectory(dir);
      if (!files.ok()) continue;
      std::string chipName = firstLineOf(dir + "/name");
      if (chipName.empty()) chipName = chip;
      for (const auto& [index, input] : numbered(files.value, "temp", "_input")) {
        // Absent sensors answer their read with an error: skip them.
        Result<std::string> text = readFile(joinPath(dir, input), kSmallFile);
        if (!text.ok()) continue;
        std::optional<double> celsius = parseMilliCelsius(text.value);
        if (!celsius) continue;
        std::string stem = dir + "/temp" + std::to_string(index);
        TemperatureSensor s;
        s.sensorKey = hwmonSensorKey(chipName, firstLineOf(stem + "_label"),
                                     static_cast<int>(std::min<std::uint64_t>(index, 1u << 30)));
        s.temperature = *celsius;
        s.high = milliCelsiusOr0(stem + "_max");
        s.critical = milliCelsiusOr0(stem + "_crit");
        sensors.push_back(std::move(s));
      }
    }
  }

  if (sensors.empty()) {
    const std::string thermalRoot = path("sys/class/thermal");
    Result<std::vector<std::string>> zones = listDirectory(thermalRoot);
    if (zones.ok()) {
      for (const auto& [zoneIndex, zone] : numbered(zones.value, "thermal_zone")) {
        const std::string dir = joinPath(thermalRoot, zone);
        Result<std::string> text = readFile(dir + "/temp", kSmallFile);
        if (!text.ok()) continue;
        std::optional<double> celsius = parseMilliCelsius(text.value);
        if (!celsius) continue;
        TemperatureSensor s;
        s.sensorKey = firstLineOf(dir + "/type");
        if (s.sensorKey.empty()) s.sensorKey = zone;
        s.temperature = *celsius;
        sensors.push_back(std::move(s));
      }
    }
  }

  if (sensors.empty()) return failure<std::vector<TemperatureSensor>>(Error(std::string(kNoTemperatureSensors)));
  return success(std::move(sensors));
}

}  // namespace dorvik::sysinfo
