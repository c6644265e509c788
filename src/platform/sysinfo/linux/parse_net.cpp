#include "platform/sysinfo/linux_parsers.hpp"
#include "platform/sysinfo/saturating.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;


std::vector<NetIOCounters> parseNetDev(std::string_view text) {
  std::vector<NetIOCounters> result;
  for (std::string_view line : splitLines(text)) {
    // "  eth0: 1234 56 0 0 0 0 0 0 7890 12 ..." — the colon may touch the first number.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trim(line.substr(0, colon));
    if (name.empty() || name.find('|') != std::string_view::npos) continue;
    std::vector<std::string_view> f = splitFields(line.substr(colon + 1));
    if (f.size() < 10) continue;
    std::optional<std::uint64_t> rxBytes = parseU64(f[0]), rxPackets = parseU64(f[1]);
    std::optional<std::uint64_t> txBytes = parseU64(f[8]), txPackets = parseU64(f[9]);
    if (!rxBytes || !rxPackets || !txBytes || !txPackets) continue;
    NetIOCounters c;
    c.name = std::string(name);
    c.bytesRecv = *rxBytes;
    c.packetsRecv = *rxPackets;
    c.bytesSent = *txBytes;
    c.packetsSent = *txPackets;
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

}  // namespace dorvik::sysinfo::procfs
