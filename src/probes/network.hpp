#pragma once
// Network probe (rates are Collector::collectNetwork) and proxy probe.
#include <map>
#include <string>
#include <string_view>

#include "collect/deps.hpp"
#include "collect/snapshot.hpp"

namespace dorvik {

std::map<std::string, std::string> getInterfaceIPs(Deps& deps);
bool isNoiseInterface(std::string_view name);
ProxyStatus collectProxy(Deps& deps);

}  // namespace dorvik
