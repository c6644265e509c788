#pragma once
// The entries that stand in for a list the probes could not read, and how a reader of the
// records (the encoders) tells them from readings.
#include <string_view>
#include <vector>

#include "records/snapshot.hpp"

namespace dorvik {

// The entries that stand in for a list from nvidia-smi's path: the tool is missing, or no line
// it printed could be read. They carry a usage of 0 that is no reading.
inline constexpr std::string_view kNoGPUMetrics = "No GPU metrics available";
inline constexpr std::string_view kNoGPUMetricsNote = "Install nvidia-smi or use platform-specific metrics";
inline constexpr std::string_view kGPUReadFailed = "GPU read failed";
inline constexpr std::string_view kGPUReadFailedNote = "Verify nvidia-smi availability";
// Whether `gpu` is one of those stand-ins, whose usage is not a reading.
bool isGPUUsagePlaceholder(const GPUStatus& gpu);

// The names of the one-entry lists that stand in for a Bluetooth device list: a tool ran and
// listed no device, or no tool gave a list at all.
inline constexpr std::string_view kNoBluetoothDevices = "No devices";
inline constexpr std::string_view kNoBluetoothInfo = "No Bluetooth info";
// Whether `devices` is one of those stand-ins rather than a list of devices.
bool isBluetoothPlaceholder(const std::vector<BluetoothDevice>& devices);

}  // namespace dorvik
