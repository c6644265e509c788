#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/saturating.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;

namespace {

// Routing flags of the kernel's route tables.
constexpr std::uint64_t kRouteUp = 0x0001;
constexpr std::uint64_t kRouteReject = 0x0200;

// A field of hexadecimal digits only, at most 16 of them.
std::optional<std::uint64_t> parseHex(std::string_view s) {
  if (s.empty() || s.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint64_t>(digit);
  }
  return v;
}

bool allZeros(std::string_view s) { return !s.empty() && s.find_first_not_of('0') == std::string_view::npos; }

// Keeps the interface of the route with the lowest metric; the first of equals.
struct LowestMetric {
  std::string name;
  std::optional<std::uint64_t> metric;
  void offer(std::string_view iface, std::uint64_t m) {
    if (metric && m >= *metric) return;
    name = std::string(iface);
    metric = m;
  }
};

}  // namespace

std::vector<NetIOCounters> parseNetDev(std::string_view text) {
  std::vector<NetIOCounters> result;
  for (std::string_view line : splitLines(text)) {
    // "  eth0: 1234 56 0 0 0 0 0 0 7890 12 ..." — the colon may touch the first number.
    // Receive: bytes packets errs drop fifo frame compressed multicast; transmit: bytes
    // packets errs drop fifo colls carrier compressed.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trim(line.substr(0, colon));
    if (name.empty() || name.find('|') != std::string_view::npos) continue;
    std::vector<std::string_view> f = splitFields(line.substr(colon + 1));
    if (f.size() < 12) continue;
    std::optional<std::uint64_t> rxBytes = parseU64(f[0]), rxPackets = parseU64(f[1]);
    std::optional<std::uint64_t> rxErrs = parseU64(f[2]), rxDrop = parseU64(f[3]);
    std::optional<std::uint64_t> txBytes = parseU64(f[8]), txPackets = parseU64(f[9]);
    std::optional<std::uint64_t> txErrs = parseU64(f[10]), txDrop = parseU64(f[11]);
    if (!rxBytes || !rxPackets || !rxErrs || !rxDrop || !txBytes || !txPackets || !txErrs || !txDrop) continue;
    NetIOCounters c;
    c.name = std::string(name);
    c.bytesRecv = *rxBytes;
    c.packetsRecv = *rxPackets;
    c.errorsRecv = *rxErrs;
    c.dropsRecv = *rxDrop;
    c.bytesSent = *txBytes;
    c.packetsSent = *txPackets;
    c.errorsSent = *txErrs;
    c.dropsSent = *txDrop;
    result.push_back(std::move(c));
  }
  return result;
}

NetIOCounters sumNetCounters(const std::vector<NetIOCounters>& counters) {
  NetIOCounters all;
  all.name = "all";
  for (const NetIOCounters& c : counters) {
    all.bytesSent = saturatingAdd(all.bytesSent, c.bytesSent);
    all.bytesRecv = saturatingAdd(all.bytesRecv, c.bytesRecv);
    all.packetsSent = saturatingAdd(all.packetsSent, c.packetsSent);
    all.packetsRecv = saturatingAdd(all.packetsRecv, c.packetsRecv);
    all.errorsSent = saturatingAdd(all.errorsSent, c.errorsSent);
    all.errorsRecv = saturatingAdd(all.errorsRecv, c.errorsRecv);
    all.dropsSent = saturatingAdd(all.dropsSent, c.dropsSent);
    all.dropsRecv = saturatingAdd(all.dropsRecv, c.dropsRecv);
    all.dropsSentKnown = all.dropsSentKnown && c.dropsSentKnown;
  }
  return all;
}

int prefixLength(const unsigned char* mask, std::size_t length) {
  int bits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = mask[i];
    if (byte == 0xff) {
      bits += 8;
      continue;
    }
    while (byte & 0x80) {
      ++bits;
      byte = static_cast<unsigned char>(byte << 1);
    }
    break;
  }
  return bits;
}

std::string defaultRouteInterface(std::string_view text) {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, addresses in hex.
  LowestMetric best;
  for (std::string_view line : splitLines(text)) {
    std::vector<std::string_view> f = splitFields(line);
    if (f.size() < 8 || !allZeros(f[1]) || !allZeros(f[7])) continue;
    std::optional<std::uint64_t> flags = parseHex(f[3]);
    std::optional<std::uint64_t> metric = parseU64(f[6]);
    if (!flags || !metric || !(*flags & kRouteUp)) continue;
    best.offer(f[0], *metric);
  }
  return best.name;
}

std::string defaultRouteInterface6(std::string_view text) {
  // Destination, its prefix length, source, its prefix length, next hop, metric, reference
  // count, use count, flags, interface: all but the last in hex.
  LowestMetric best;
  for (std::string_view line : splitLines(text)) {
    std::vector<std::string_view> f = splitFields(line);
    if (f.size() < 10 || f[0].size() != 32 || !allZeros(f[0]) || !allZeros(f[1])) continue;
    std::optional<std::uint64_t> metric = parseHex(f[5]);
    std::optional<std::uint64_t> flags = parseHex(f[8]);
    if (!metric || !flags || !(*flags & kRouteUp) || (*flags & kRouteReject) || f[9] == "lo") continue;
    best.offer(f[9], *metric);
  }
  return best.name;
}

}  // namespace dorvik::sysinfo::procfs
