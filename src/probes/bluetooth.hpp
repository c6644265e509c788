#pragma once
// Bluetooth probe (the cached read is Collector::collectBluetooth).
#include <string_view>
#include <vector>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"

namespace dorvik {

Result<std::vector<BluetoothDevice>> readSystemProfilerBluetooth(Deps& deps);
Result<std::vector<BluetoothDevice>> readBluetoothCTLDevices(Deps& deps);
std::vector<BluetoothDevice> parseSPBluetooth(std::string_view raw);
std::vector<BluetoothDevice> parseBluetoothctl(std::string_view raw);

}  // namespace dorvik
