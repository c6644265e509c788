#pragma once
// One builder per card; each file in this folder holds one card and its helpers.
#include <string>
#include <string_view>
#include <vector>

#include "records/snapshot.hpp"
#include "view/card.hpp"

namespace dorvik {

cardData renderCPUCard(const CPUStatus& cpu);
cardData renderMemoryCard(const MemoryStatus& mem);
cardData renderDiskCard(const std::vector<DiskStatus>& disks, const DiskIOStatus& io);
cardData renderBatteryCard(const std::vector<BatteryStatus>& batts, const ThermalStatus& thermal);
cardData renderProcessCard(const std::vector<ProcessInfo>& procs);
cardData renderNetworkCard(const std::vector<NetworkStatus>& netStats, const ProxyStatus& proxy,
                           const std::string& defaultRouteIP = {});
cardData renderSensorsCard(const std::vector<SensorReading>& sensors);
bool hasSensorData(const std::vector<SensorReading>& sensors);

// Shared by the process and sensors cards: at most `max` code points, "…" when cut.
std::string shorten(std::string_view s, int max);

}  // namespace dorvik
