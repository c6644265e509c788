/*
 * Turns the text of temperature files into degrees and builds the keys that name the sensors.
 */
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;

std::optional<double> parseMilliCelsius(std::string_view text) {
  // The number reader refuses blanks, so a trailing newline has to go first; "-5500" then gives
  // -5.5.
  std::optional<std::int64_t> milli = parseI64(trim(text));
  if (!milli) return std::nullopt;
  return static_cast<double>(*milli) / 1000.0;
}

std::string hwmonSensorKey(std::string_view hwmonName, std::string_view label, int index) {
  std::string key(trim(hwmonName));
  key.push_back('_');
  std::string_view cleanLabel = trim(label);
  // A label of blanks only counts as none: "coretemp" with index 1 becomes "coretemp_temp1".
  if (cleanLabel.empty()) {
    key += "temp" + std::to_string(index);
  } else {
    key.append(cleanLabel);
  }
  return key;
}

}  // namespace dorvik::sysinfo::procfs
