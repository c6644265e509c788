#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/saturating.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;

std::vector<DiskStatLine> parseDiskstats(std::string_view text) {
  std::vector<DiskStatLine> lines;
  for (std::string_view raw : splitLines(text)) {
    std::vector<std::string_view> f = splitFields(raw);
    if (f.size() < 7 || !parseU64(f[0]) || !parseU64(f[1]) || f[2].empty()) continue;
    // Full format: reads, reads merged, sectors read, ms reading, writes, writes merged,
    // sectors written, ... Old kernels list partitions with four counters only.
    // ms writing, I/Os in progress, ms doing I/O, ...
    std::size_t reads = 3, sectorsRead = 5, writes = 7, sectorsWritten = 9;
    const bool timed = f.size() >= 14;
    if (!timed) {
      if (f.size() != 7) continue;
      reads = 3, sectorsRead = 4, writes = 5, sectorsWritten = 6;
    }
    std::optional<std::uint64_t> r = parseU64(f[reads]), sr = parseU64(f[sectorsRead]);
    std::optional<std::uint64_t> w = parseU64(f[writes]), sw = parseU64(f[sectorsWritten]);
    if (!r || !sr || !w || !sw) continue;
    DiskStatLine line{std::string(f[2]), *r, *sr, *w, *sw};
    if (timed) {
      std::optional<std::uint64_t> rt = parseU64(f[6]), wt = parseU64(f[10]), busy = parseU64(f[12]);
      if (!rt || !wt || !busy) continue;
      line.readMs = *rt;
      line.writeMs = *wt;
      line.busyMs = *busy;
      line.timed = true;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string sysBlockName(std::string_view diskstatsName) {
  std::string name(diskstatsName);
  for (char& c : name) {
    if (c == '/') c = '!';
  }
  return name;
}

bool isVirtualBlockName(std::string_view name) {
  return name.starts_with("loop") || name.starts_with("ram") || name.starts_with("zram");
}

bool onExternalBus(std::string_view devicePath) {
  for (std::string_view part : split(devicePath, '/')) {
    if (part.size() > 3 && part.starts_with("usb") && parseU64(part.substr(3))) return true;
  }
  return false;
}

std::map<std::string, DiskIOCounters> wholeDiskCounters(const std::vector<DiskStatLine>& lines,
                                                        const std::set<std::string>& wholeDisks) {
  std::map<std::string, DiskIOCounters> result;
  for (const DiskStatLine& line : lines) {
    if (!wholeDisks.count(sysBlockName(line.name)) || result.count(line.name)) continue;
    DiskIOCounters c;
    c.name = line.name;
    c.readCount = line.reads;
    c.writeCount = line.writes;
    c.readBytes = saturatingMul(line.sectorsRead, 512);
    c.writeBytes = saturatingMul(line.sectorsWritten, 512);
    c.readTimeNs = saturatingMul(line.readMs, 1'000'000);
    c.writeTimeNs = saturatingMul(line.writeMs, 1'000'000);
    c.busyTimeNs = saturatingMul(line.busyMs, 1'000'000);
    c.busyTimeKnown = line.timed;
    result.emplace(line.name, c);
  }
  return result;
}

}  // namespace dorvik::sysinfo::procfs
