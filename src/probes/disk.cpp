// STUB: placeholder until the disk probe lands.
#include "collect/collector.hpp"
#include "probes/disk.hpp"

namespace dorvik {
Result<std::vector<DiskStatus>> collectDisks(Deps&, DiskTypeCache&) { return {}; }
void annotateDiskTypes(Deps&, DiskTypeCache&, std::vector<DiskStatus>&) {}
std::string baseDeviceName(std::string_view device) { return std::string(device); }
Result<bool> isExternalDisk(Deps&, const std::string&) { return {}; }
Result<bool> parseDiskutilExternal(std::string_view) { return {}; }
DiskIOStatus Collector::collectDiskIO(TimePoint) { return {}; }
}  // namespace dorvik
