// STUB: placeholder until the network and proxy probes land.
#include "collect/collector.hpp"
#include "probes/network.hpp"

namespace dorvik {
Result<std::vector<NetworkStatus>> Collector::collectNetwork(TimePoint) { return {}; }
std::map<std::string, std::string> getInterfaceIPs(Deps&) { return {}; }
bool isNoiseInterface(std::string_view) { return false; }
ProxyStatus collectProxy(Deps&) { return {}; }
}  // namespace dorvik
