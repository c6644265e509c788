#pragma once
// Bluetooth probe (the cached read is Collector::collectBluetooth).
#include <string_view>
#include <vector>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"

namespace dorvik {

// The names of the one-entry lists that stand in for a device list: a tool ran and listed no
// device, or no tool gave a list at all.
inline constexpr std::string_view kNoBluetoothDevices = "No devices";
inline constexpr std::string_view kNoBluetoothInfo = "No Bluetooth info";
// Whether `devices` is one of those stand-ins rather than a list of devices.
bool isBluetoothPlaceholder(const std::vector<BluetoothDevice>& devices);

Result<std::vector<BluetoothDevice>> readSystemProfilerBluetooth(Deps& deps);
Result<std::vector<BluetoothDevice>> readBluetoothCTLDevices(Deps& deps);
std::vector<BluetoothDevice> parseSPBluetooth(std::string_view raw);
std::vector<BluetoothDevice> parseBluetoothctl(std::string_view raw);

}  // namespace dorvik
