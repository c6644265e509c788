// STUB: placeholder until the Bluetooth probe lands.
#include "collect/collector.hpp"
#include "probes/bluetooth.hpp"

namespace dorvik {
std::vector<BluetoothDevice> Collector::collectBluetooth(TimePoint) { return {}; }
Result<std::vector<BluetoothDevice>> readSystemProfilerBluetooth(Deps&) { return {}; }
Result<std::vector<BluetoothDevice>> readBluetoothCTLDevices(Deps&) { return {}; }
std::vector<BluetoothDevice> parseSPBluetooth(std::string_view) { return {}; }
std::vector<BluetoothDevice> parseBluetoothctl(std::string_view) { return {}; }
}  // namespace dorvik
