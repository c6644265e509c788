#include "records/placeholders.hpp"

namespace dorvik {

bool isGPUUsagePlaceholder(const GPUStatus& gpu) {
  return (gpu.Name == kNoGPUMetrics && gpu.Note == kNoGPUMetricsNote) ||
         (gpu.Name == kGPUReadFailed && gpu.Note == kGPUReadFailedNote);
}

bool isBluetoothPlaceholder(const std::vector<BluetoothDevice>& devices) {
  if (devices.size() != 1) return false;
  const BluetoothDevice& d = devices.front();
  return !d.Connected && d.Battery.empty() && (d.Name == kNoBluetoothDevices || d.Name == kNoBluetoothInfo);
}

}  // namespace dorvik
