#pragma once
// Reads the temperature sensors of Apple Silicon through IOKit's HID event system (macOS only),
// without root.
#include <mutex>
#include <vector>

#include "platform/error.hpp"
#include "platform/sysinfo/darwin/cf_owned.hpp"
#include "platform/sysinfo/darwin_portable/sensors.hpp"

namespace dorvik::sysinfo::darwin {

// One event-system client for the program's life, made on the first read. Reads are serialized:
// the client is used by one caller at a time, whichever thread that caller runs on.
class HidTemperatureReader {
 public:
  HidTemperatureReader() = default;
  HidTemperatureReader(const HidTemperatureReader&) = delete;
  HidTemperatureReader& operator=(const HidTemperatureReader&) = delete;

  // One reading per temperature service that has a name and a current event, in the order the
  // event system lists the services.
  Result<std::vector<HidTemperature>> read();

 private:
  MaybeError open();

  std::mutex mutex_;
  CfOwned client_;
  CfOwned productKey_;
};

}  // namespace dorvik::sysinfo::darwin
