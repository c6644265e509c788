// Network probe: per-interface receive and send rates between two samples, the busiest
// three real interfaces, each with its IPv4 address; where no interface is named en0, the
// address of the interface that carries the default route.
#include "probes/network.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/text.hpp"

namespace dorvik {

namespace {

// Prefixes of interface names that are left out, compared in lower case, in this order.
constexpr std::array<std::string_view, 10> noiseList{
    "lo", "awdl", "utun", "llw", "bridge", "gif", "stf", "xhc", "anpi", "ap",
};

constexpr double kPerKiB = 1.0 / 1024.0;

// A counter that went down was reset or wrapped; that direction's rate is then unknown.
double rateMBs(std::uint64_t cur, std::uint64_t prev, double elapsed) {
  if (cur < prev) return 0;
  return static_cast<double>(cur - prev) * kPerKiB * kPerKiB / elapsed;
}

}  // namespace

Result<std::vector<NetworkStatus>> NetworkSampler::collect(Deps& deps, TimePoint now) {
  return rates(deps, now, deps.sys->netIOCounters(true));
}

std::vector<InterfaceTotals> interfaceTotals(const std::vector<sysinfo::NetIOCounters>& stats) {
  std::vector<InterfaceTotals> out;
  out.reserve(stats.size());
  for (const auto& s : stats) {
    out.push_back(InterfaceTotals{s.name, s.bytesRecv, s.bytesSent, s.packetsRecv, s.packetsSent, s.errorsRecv,
                                  s.errorsSent, s.dropsRecv, s.dropsSent, s.dropsSentKnown});
  }
  return out;
}

Result<std::vector<NetworkStatus>> NetworkSampler::rates(Deps& deps, TimePoint now,
                                                         const Result<std::vector<sysinfo::NetIOCounters>>& stats) {
  if (!stats.ok()) {
    defaultRouteIP.clear();
    return failure<std::vector<NetworkStatus>>(stats);
  }

  auto ifaces = deps.sys->interfaces();
  if (!ifaces.ok()) ifaces.value.clear();
  auto ifAddrs = firstIPv4s(ifaces.value);
  const bool hasEn0 =
      std::any_of(stats.value.begin(), stats.value.end(), [](const auto& s) { return s.name == "en0"; }) ||
      std::any_of(ifaces.value.begin(), ifaces.value.end(), [](const auto& i) { return i.name == "en0"; });
  defaultRouteIP = hasEn0 ? std::string() : defaultRouteAddress(deps, ifaces.value);

  if (lastNetAt == kZeroTime) {
    // The first sample only records the counters; rates need a second one.
    lastNetAt = now;
    for (const auto& s : stats.value) prevNet[s.name] = s;
    return success(std::vector<NetworkStatus>{});
  }

  double elapsed = secondsBetween(lastNetAt, now);
  if (!(elapsed > 0)) elapsed = 1;

  std::vector<NetworkStatus> list;
  for (const auto& cur : stats.value) {
    if (isNoiseInterface(cur.name)) continue;
    auto prev = prevNet.find(cur.name);
    // An interface new since the last sample has no rate yet.
    if (prev == prevNet.end()) continue;
    NetworkStatus ns;
    ns.Name = cur.name;
    ns.RxRateMBs = rateMBs(cur.bytesRecv, prev->second.bytesRecv, elapsed);
    ns.TxRateMBs = rateMBs(cur.bytesSent, prev->second.bytesSent, elapsed);
    auto ip = ifAddrs.find(cur.name);
    if (ip != ifAddrs.end()) ns.IP = ip->second;
    list.push_back(std::move(ns));
  }

  lastNetAt = now;
  // Noise interfaces are kept too, so the map always mirrors the whole last sample.
  for (const auto& s : stats.value) prevNet[s.name] = s;

  std::sort(list.begin(), list.end(), [](const NetworkStatus& a, const NetworkStatus& b) {
    return a.RxRateMBs + a.TxRateMBs > b.RxRateMBs + b.TxRateMBs;
  });
  if (list.size() > kMaxInterfaces) list.resize(kMaxInterfaces);
  return success(std::move(list));
}

std::map<std::string, std::string> getInterfaceIPs(Deps& deps) {
  auto ifaces = deps.sys->interfaces();
  if (!ifaces.ok()) return {};
  return firstIPv4s(ifaces.value);
}

std::map<std::string, std::string> firstIPv4s(const std::vector<sysinfo::InterfaceAddrs>& ifaces) {
  std::map<std::string, std::string> result;
  for (const auto& iface : ifaces) {
    for (const auto& addr : iface.addrs) {
      // A dot is taken as the mark of an IPv4 address; loopback is never the machine's IP.
      if (addr.find('.') == std::string::npos || addr.starts_with("127.")) continue;
      result[iface.name] = addr.substr(0, addr.find('/'));
      break;
    }
  }
  return result;
}

std::string defaultRouteAddress(Deps& deps, const std::vector<sysinfo::InterfaceAddrs>& ifaces) {
  auto routes = deps.sys->defaultRoutes();
  if (!routes.ok()) return "";
  if (!routes.value.ipv4.empty()) {
    auto v4 = firstIPv4s(ifaces);
    auto it = v4.find(routes.value.ipv4);
    if (it != v4.end()) return it->second;
  }
  if (routes.value.ipv6.empty()) return "";
  for (const auto& iface : ifaces) {
    if (iface.name != routes.value.ipv6) continue;
    for (const auto& addr : iface.addrs) {
      // The first address reachable from beyond the link: not link-local, not loopback.
      if (addr.find(':') == std::string::npos || addr.find('.') != std::string::npos) continue;
      const std::string lower = text::asciiLower(addr);
      if (lower.starts_with("fe80:") || lower.starts_with("::1/") || lower == "::1") continue;
      return addr.substr(0, addr.find('/'));
    }
  }
  return "";
}

bool isNoiseInterface(std::string_view name) {
  const std::string lower = text::asciiLower(name);
  return std::any_of(noiseList.begin(), noiseList.end(),
                     [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

}  // namespace dorvik
