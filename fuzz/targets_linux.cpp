// Fuzz targets of the Linux backend's readers of /proc and /sys files.
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "platform/sysinfo/linux/parsers.hpp"
#include "support.hpp"
#include "targets.hpp"

namespace dorvik::fuzz {
namespace {

using namespace sysinfo::procfs;

// The decimal digits without leading zeros ("0" for zero): what a parsed number prints as.
std::string canonicalDigits(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // A lone "0" is kept, so "000" gives "0" and "007" gives "7"; empty text stays empty.
  return std::string(digits);
}

}  // namespace

// The input supplies both readings, so counters may run backwards and the two may list different
// CPUs; each percentage that comes out must still pass isPercent.
int linuxProcStat(const std::uint8_t* data, std::size_t size) {
  // Two readings of the file, as the backend takes them around its interval.
  Input in(data, size);
  std::vector<CpuTimes> before = parseProcStat(in.piece());
  std::vector<CpuTimes> after = parseProcStat(in.rest());
  for (double v : perCpuBusy(before, after)) DORVIK_FUZZ_CHECK(isPercent(v));
  if (auto all = overallBusy(before, after)) DORVIK_FUZZ_CHECK(isPercent(*all));
  // Idle ticks are a part of the total and may equal but not exceed it; a total that wrapped
  // around on huge counters could break this order.
  for (const CpuTimes& t : after) DORVIK_FUZZ_CHECK(idleTicks(t) <= totalTicks(t) || totalTicks(t) == UINT64_MAX);
  return 0;
}

// Both results are derived from the one parsed Meminfo. A failed result is acceptable for any
// input, so values are checked only after ok().
int linuxMeminfo(const std::uint8_t* data, std::size_t size) {
  Meminfo info = parseMeminfo(asText(data, size));
  Result<sysinfo::VirtualMemory> vm = virtualMemoryFrom(info);
  // The text may claim more free or available memory than the machine has; used must still stay
  // within total.
  if (vm.ok()) DORVIK_FUZZ_CHECK(vm.value.used <= vm.value.total && isPercent(vm.value.usedPercent));
  Result<sysinfo::SwapMemory> swap = swapMemoryFrom(info);
  if (swap.ok()) {
    // The sum has to be exact: a total of 100 with 30 free must report 70 used, whatever the file
    // claims.
    DORVIK_FUZZ_CHECK(swap.value.used + swap.value.free == swap.value.total);
    DORVIK_FUZZ_CHECK(isPercent(swap.value.usedPercent));
  }
  return 0;
}

// The answer of isPhysicalMount is dropped: the call only has to survive any entry the parser lets
// through. Lines lacking one of the three fields must not become entries.
int linuxMounts(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = asText(data, size);
  for (const MountEntry& m : parseMounts(text)) {
    (void)isPhysicalMount(m);
    DORVIK_FUZZ_CHECK(!m.device.empty() && !m.mountpoint.empty() && !m.fstype.empty());
  }
  // Each escape turns four bytes into one; nothing grows.
  DORVIK_FUZZ_CHECK(decodeMountField(text).size() <= text.size());
  return 0;
}

int linuxDiskstats(const std::uint8_t* data, std::size_t size) {
  std::vector<DiskStatLine> lines = parseDiskstats(asText(data, size));
  std::set<std::string> wholeDisks;
  for (const DiskStatLine& l : lines) {
    // There is no /sys/block listing here, so the set is built from the parsed names themselves.
    // Every name not classed as virtual counts as a whole disk, partitions included, in the form
    // sysBlockName gives it.
    if (!isVirtualBlockName(l.name)) wholeDisks.insert(sysBlockName(l.name));
  }
  auto counters = wholeDiskCounters(lines, wholeDisks);
  // Selecting disks only drops lines, so there can be at most one counter per line.
  DORVIK_FUZZ_CHECK(counters.size() <= lines.size());
  return 0;
}

int linuxNetDev(const std::uint8_t* data, std::size_t size) {
  std::vector<sysinfo::NetIOCounters> counters = parseNetDev(asText(data, size));
  sysinfo::NetIOCounters all = sumNetCounters(counters);
  for (const auto& c : counters) {
    DORVIK_FUZZ_CHECK(!c.name.empty());
    // The sum must be at least as large as each interface's own counter. A sum that wrapped, such
    // as UINT64_MAX + 1 giving 0, would fail here.
    DORVIK_FUZZ_CHECK(all.bytesRecv >= c.bytesRecv && all.bytesSent >= c.bytesSent);
  }
  return 0;
}

int linuxCpuinfo(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = asText(data, size);
  CpuInfoCounts counts = parseCpuInfo(text);
  DORVIK_FUZZ_CHECK(counts.logical >= 0 && counts.physicalCores >= 0);
  const int listed = countCpuList(text);  // the same bytes as sys/devices/system/cpu/online
  // A short range in the text can name billions of CPUs, so the count must stay within 1 << 20,
  // that is 1048576.
  DORVIK_FUZZ_CHECK(listed >= 0 && listed <= (1 << 20));
  return 0;
}

int linuxLoadavg(const std::uint8_t* data, std::size_t size) {
  Result<sysinfo::LoadAvg> load = parseLoadAvg(asText(data, size));
  if (load.ok()) {
    for (double v : {load.value.load1, load.value.load5, load.value.load15}) {
      // There is no upper limit, as load can exceed the number of CPUs; infinity, NaN and negative
      // values must make the parse fail instead.
      DORVIK_FUZZ_CHECK(std::isfinite(v) && v >= 0);
    }
  }
  return 0;
}

// No property is checked on the result; the parser just has to return for any bytes.
int linuxUptime(const std::uint8_t* data, std::size_t size) {
  (void)parseUptime(asText(data, size));
  return 0;
}

int linuxPidStat(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = asText(data, size);
  // The name is a view into text, not a copy, which is why the checks can compare pointers and why
  // text has to outlive st.
  if (std::optional<ProcStat> st = parseProcPidStat(text)) {
    // The name is a piece of the line itself, between its parentheses.
    DORVIK_FUZZ_CHECK(st->name.data() > text.data() && st->name.data() + st->name.size() < text.data() + text.size());
    // Reading one byte before and one after the name is in bounds only because the check above
    // placed it strictly inside the text, so keep this order. In a line starting "1 (a) " the name
    // is at offset 3, with its parentheses at 2 and 4.
    DORVIK_FUZZ_CHECK(st->name.data()[-1] == '(' && st->name.data()[st->name.size()] == ')');
  }
  (void)parseUptimeNanos(text);
  return 0;
}

int linuxOsRelease(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = asText(data, size);
  OsRelease os = parseOsRelease(text);
  // The values are cut out of the text, so removing quotes may shorten them but nothing may
  // lengthen them.
  DORVIK_FUZZ_CHECK(os.id.size() <= text.size() && os.versionId.size() <= text.size());
  const std::string host = parseHostname(text);
  DORVIK_FUZZ_CHECK(host.find('\n') == std::string::npos);
  (void)isProcessDirName(text);
  return 0;
}

int linuxHwmon(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int index = in.byte();
  const std::string_view name = in.piece();
  const std::string_view label = in.piece();
  const std::string_view value = in.rest();
  if (auto celsius = parseMilliCelsius(value)) DORVIK_FUZZ_CHECK(std::isfinite(*celsius));
  const std::string key = hwmonSensorKey(name, label, index);
  // The index comes from a single byte, so it needs at most three digits; the allowance of 8
  // covers these and whatever separators or fixed text the key adds.
  DORVIK_FUZZ_CHECK(key.size() <= name.size() + label.size() + 8);
  return 0;
}

int linuxMachine(const std::uint8_t* data, std::size_t size) {
  // The bytes as each of the machine's files: DMI fields, the device tree's model, cpuinfo.
  const std::string_view text = asText(data, size);
  const std::string field = dmiField(text);
  DORVIK_FUZZ_CHECK(field.size() <= text.size() && field.find('\n') == std::string::npos);
  // The same field serves as both arguments, so the model may hold it twice plus one separator: 4
  // bytes allow at most 9.
  DORVIK_FUZZ_CHECK(dmiModel(field, field).size() <= 2 * field.size() + 1);
  // Device tree strings end in a NUL byte, which must not reach the model's text.
  DORVIK_FUZZ_CHECK(deviceTreeModel(text).find('\0') == std::string::npos);
  CpuInfoModel cpu = parseCpuInfoModel(text);
  DORVIK_FUZZ_CHECK(cpu.cpu.find('\n') == std::string::npos && cpu.board.find('\n') == std::string::npos);
  DORVIK_FUZZ_CHECK(parseOsRelease(text).prettyName.size() <= text.size());
  return 0;
}

int linuxPressure(const std::uint8_t* data, std::size_t size) {
  if (std::optional<sysinfo::MemoryStall> st = parseMemoryPressure(asText(data, size))) {
    // Both bounds are inclusive, and a NaN fails as well, since every comparison with it is false.
    DORVIK_FUZZ_CHECK(st->some >= 0 && st->some <= 100 && st->full >= 0 && st->full <= 100);
  }
  return 0;
}

int linuxRoutes(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = asText(data, size);
  // The interface is a field of the table itself.
  for (const std::string& iface : {defaultRouteInterface(text), defaultRouteInterface6(text)}) {
    // An empty name passes, so a table without a default route is no failure. The same bytes are
    // read as the IPv4 and as the IPv6 table.
    DORVIK_FUZZ_CHECK(iface.empty() || text.find(iface) != std::string_view::npos);
    // Blanks separate the table's fields, so a name holding one would span more than a field.
    DORVIK_FUZZ_CHECK(iface.find_first_of(" \t\n") == std::string::npos);
  }
  (void)onExternalBus(text);
  return 0;
}

int linuxNumbers(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = asText(data, size);
  // Printing the number again must give back the text, apart from leading zeros. This also means
  // only digits may be accepted: "+7" would print as "7" and fail.
  if (auto u = parseU64(text)) DORVIK_FUZZ_CHECK(std::to_string(*u) == canonicalDigits(text));
  if (auto i = parseI64(text)) {
    std::string_view digits = text;
    // front() needs a non-empty text, so this line relies on parseI64 refusing an empty one.
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    // The sign is put back only for a non-zero number: "-007" is expected as "-7", but "-0" as
    // "0", which is how std::to_string prints zero.
    std::string expected = canonicalDigits(digits);
    // Prepending by concatenation: g++ 12 at -O2 misreads insert(0, ...) as an overlapping copy.
    if (negative && expected != "0") expected = "-" + expected;
    DORVIK_FUZZ_CHECK(std::to_string(*i) == expected);
  }
  if (auto d = parseDecimal(text)) DORVIK_FUZZ_CHECK(std::isfinite(*d));
  const int bits = prefixLength(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // A mask has eight bits per byte, so 16 bytes give a prefix of at most 128.
  DORVIK_FUZZ_CHECK(bits >= 0 && static_cast<std::size_t>(bits) <= 8 * text.size());
  return 0;
}

}  // namespace dorvik::fuzz
