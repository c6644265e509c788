#pragma once
// Bluetooth probe: the paired devices, read at most about every 30 seconds.
#include <chrono>
#include <string_view>
#include <vector>

#include "probes/deps.hpp"
#include "records/placeholders.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// The Bluetooth probe's state between refreshes: the list last read and when.
struct BluetoothCache {
  TimePoint lastBTAt{};
  std::vector<BluetoothDevice> lastBT;
  static constexpr std::chrono::seconds reuseFor{30};

  // The list last read while it is at most reuseFor old, else a fresh read; when both tools
  // fail, the earlier list (or the "No Bluetooth info" placeholder), stamped `now`, so that
  // the next attempt is reuseFor away.
  std::vector<BluetoothDevice> collect(Deps& deps, TimePoint now);
  void reset() { *this = BluetoothCache{}; }
};

Result<std::vector<BluetoothDevice>> readSystemProfilerBluetooth(Deps& deps);
Result<std::vector<BluetoothDevice>> readBluetoothCTLDevices(Deps& deps);
std::vector<BluetoothDevice> parseSPBluetooth(std::string_view raw);
std::vector<BluetoothDevice> parseBluetoothctl(std::string_view raw);

}  // namespace dorvik
