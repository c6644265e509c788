#pragma once
// Network probe, with the previous sample its rates are measured from, and proxy probe.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "probes/deps.hpp"
#include "records/snapshot.hpp"

namespace dorvik {

// How many interfaces the probe keeps, busiest first.
inline constexpr std::size_t kMaxInterfaces = 3;

// The network probe's state between refreshes: the counters of the previous sample.
struct NetworkSampler {
  std::map<std::string, sysinfo::NetIOCounters> prevNet;
  TimePoint lastNetAt{};
  // Where no interface is named en0: the default route's interface's address, from the last
  // sample.
  std::string defaultRouteIP;

  // The busiest interfaces' rates since the previous sample, from the facility's counters.
  Result<std::vector<NetworkStatus>> collect(Deps& deps, TimePoint now);
  // The same from a sample already taken, which the cycle also hands on as counters.
  Result<std::vector<NetworkStatus>> rates(Deps& deps, TimePoint now,
                                           const Result<std::vector<sysinfo::NetIOCounters>>& stats);
  void reset() { *this = NetworkSampler{}; }
};

// Interface name -> its first IPv4 address (without the prefix length). Never fails.
std::map<std::string, std::string> getInterfaceIPs(Deps& deps);
std::map<std::string, std::string> firstIPv4s(const std::vector<sysinfo::InterfaceAddrs>& ifaces);
// The address of the interface that carries the default route: its IPv4 address, else the
// IPv6 default route's interface's first global IPv6 address; empty when there is neither.
std::string defaultRouteAddress(Deps& deps, const std::vector<sysinfo::InterfaceAddrs>& ifaces);
// Loopback, tunnels, bridges and the like, which carry no traffic of the machine's own.
bool isNoiseInterface(std::string_view name);

// The cumulative counters of every interface, loopback and tunnels too, in the facility's order.
std::vector<InterfaceTotals> interfaceTotals(const std::vector<sysinfo::NetIOCounters>& stats);

// The proxy from the environment (https_proxy, HTTPS_PROXY, http_proxy, HTTP_PROXY), else from
// `scutil --proxy`. Reports no error.
ProxyStatus collectProxy(Deps& deps);
// The host part of a proxy variable's value: no scheme and never any user name or password.
std::string proxyHostFromValue(std::string_view val);
// Pure parser of `scutil --proxy` output.
ProxyStatus parseScutilProxy(std::string_view out);

}  // namespace dorvik
