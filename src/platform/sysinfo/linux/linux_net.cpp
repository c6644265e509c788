// Interface counters from proc/net/dev, addresses from getifaddrs, default routes from
// proc/net/route and proc/net/ipv6_route.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/errno_text.hpp"
#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

namespace {

// "192.168.1.20/24" or "fe80::1/64"; empty for other families.
std::string formatAddress(const sockaddr* addr, const sockaddr* mask) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    sockaddr_in in{};
    // Copied into a local of the right type, so the fields are not read through a pointer to
    // another struct type.
    std::memcpy(&in, addr, sizeof in);
    if (!::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return {};
    // Without a mask the address stands for a single host, hence the full 32 bits.
    int prefix = 32;
    if (mask) {
      sockaddr_in m{};
      std::memcpy(&m, mask, sizeof m);
      prefix = prefixLength(reinterpret_cast<const unsigned char*>(&m.sin_addr), sizeof m.sin_addr);
    }
    return std::string(text) + "/" + std::to_string(prefix);
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, addr, sizeof in6);
    if (!::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text)) return {};
    // The same default for IPv6, whose addresses have 128 bits.
    int prefix = 128;
    if (mask) {
      sockaddr_in6 m{};
      std::memcpy(&m, mask, sizeof m);
      prefix = prefixLength(reinterpret_cast<const unsigned char*>(&m.sin6_addr), sizeof m.sin6_addr);
    }
    return std::string(text) + "/" + std::to_string(prefix);
  }
  // An empty text tells interfaces() to skip the address but keep the interface.
  return {};
}

}  // namespace

Result<std::vector<NetIOCounters>> LinuxSystemInfo::netIOCounters(bool perNic) {
  Result<std::string> text = readFile(path("proc/net/dev"));
  if (!text.ok()) return failure<std::vector<NetIOCounters>>(text);
  std::vector<NetIOCounters> counters = parseNetDev(text.value);
  // The total comes back in the same shape as the list, a vector of exactly one element.
  if (!perNic) return success(std::vector<NetIOCounters>{sumNetCounters(counters)});
  return success(std::move(counters));
}

Result<std::vector<InterfaceAddrs>> LinuxSystemInfo::interfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return failure<std::vector<InterfaceAddrs>>(Error("getifaddrs: " + errnoPhrase(errno)));
  }
  std::vector<InterfaceAddrs> result;
  // Maps an interface name to its index in result. An index stays right when push_back moves the
  // elements, where a pointer would not.
  std::map<std::string, std::size_t> position;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    // The link-layer entry of an interface comes first and has no address of ours: it still
    // makes the interface appear, with whatever addresses follow.
    auto [it, added] = position.emplace(entry->ifa_name, result.size());
    // getifaddrs gives one entry per address, so names repeat: for lo, eth0, lo the third entry
    // adds nothing here and its address goes to result[0].
    if (added) result.push_back(InterfaceAddrs{entry->ifa_name, {}});
    // getifaddrs may leave the address null, and formatAddress() reads through it unchecked.
    if (!entry->ifa_addr) continue;
    std::string text = formatAddress(entry->ifa_addr, entry->ifa_netmask);
    if (!text.empty()) result[it->second].addrs.push_back(std::move(text));
  }
  ::freeifaddrs(list);
  return success(std::move(result));
}

Result<DefaultRoutes> LinuxSystemInfo::defaultRoutes() {
  Result<std::string> v4 = readFile(path("proc/net/route"), kMiB);
  Result<std::string> v6 = readFile(path("proc/net/ipv6_route"), kMiB);
  // One family is enough, as a kernel without IPv6 has no ipv6_route file. Only when both reads
  // fail is the call a failure, with the IPv4 error.
  if (!v4.ok() && !v6.ok()) return failure<DefaultRoutes>(v4);
  DefaultRoutes routes;
  if (v4.ok()) routes.ipv4 = defaultRouteInterface(v4.value);
  if (v6.ok()) routes.ipv6 = defaultRouteInterface6(v6.value);
  return success(std::move(routes));
}

}  // namespace dorvik::sysinfo
