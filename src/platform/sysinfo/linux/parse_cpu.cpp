#include <algorithm>
#include <utility>

#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/saturating.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;

namespace {

// More CPUs than any machine has; a list naming more is taken as garbage.
constexpr std::uint64_t kMaxCpus = 1u << 20;

bool isCpuLineName(std::string_view name) {
  if (!name.starts_with("cpu")) return false;
  std::string_view rest = name.substr(3);
  return rest.empty() || parseU64(rest).has_value();
}

}  // namespace

CpuInfoCounts parseCpuInfo(std::string_view text) {
  CpuInfoCounts counts;
  std::set<std::pair<std::string, std::string>> cores;
  // Strings with flags, not optional<string>: g++ 12 at -O3 wrongly warns that one may be
  // used uninitialized, which breaks the release build.
  std::string physicalId, coreId;
  bool havePhysicalId = false, haveCoreId = false;
  auto flush = [&] {
    if (havePhysicalId && haveCoreId) cores.emplace(physicalId, coreId);
    havePhysicalId = haveCoreId = false;
  };
  for (std::string_view line : splitLines(text)) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (key == "processor") {
      flush();
      if (counts.logical < static_cast<int>(kMaxCpus)) ++counts.logical;
    } else if (key == "physical id") {
      physicalId = std::string(value);
      havePhysicalId = true;
    } else if (key == "core id") {
      coreId = std::string(value);
      haveCoreId = true;
    }
  }
  flush();
  counts.physicalCores = static_cast<int>(std::min<std::size_t>(cores.size(), kMaxCpus));
  return counts;
}

int countCpuList(std::string_view text) {
  text = trim(text);
  if (text.empty()) return 0;
  std::uint64_t count = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = trim(text.substr(start, end - start));
    start = end + 1;
    std::size_t dash = item.find('-');
    std::optional<std::uint64_t> lo = parseU64(item.substr(0, dash));
    std::optional<std::uint64_t> hi = dash == std::string_view::npos ? lo : parseU64(item.substr(dash + 1));
    if (!lo || !hi || *hi < *lo) return 0;
    count += std::min<std::uint64_t>(*hi - *lo, kMaxCpus) + 1;
    if (count > kMaxCpus) return 0;
  }
  return static_cast<int>(count);
}

std::vector<CpuTimes> parseProcStat(std::string_view text) {
  std::vector<CpuTimes> result;
  for (std::string_view line : splitLines(text)) {
    if (!line.starts_with("cpu")) continue;
    std::vector<std::string_view> fields = splitFields(line);
    if (fields.empty() || !isCpuLineName(fields[0])) continue;
    std::uint64_t values[8] = {};
    std::size_t got = 0;
    for (std::size_t i = 1; i < fields.size() && got < 8; ++i, ++got) {
      std::optional<std::uint64_t> v = parseU64(fields[i]);
      if (!v) break;
      values[got] = *v;
    }
    // user, nice, system and idle are there on every kernel; later columns came later.
    if (got < 4) continue;
    CpuTimes t;
    t.name = std::string(fields[0]);
    t.user = values[0];
    t.nice = values[1];
    t.system = values[2];
    t.idle = values[3];
    t.iowait = values[4];
    t.irq = values[5];
    t.softirq = values[6];
    t.steal = values[7];
    result.push_back(std::move(t));
  }
  return result;
}

std::uint64_t totalTicks(const CpuTimes& t) {
  std::uint64_t sum = 0;
  for (std::uint64_t v : {t.user, t.nice, t.system, t.idle, t.iowait, t.irq, t.softirq, t.steal}) {
    sum = saturatingAdd(sum, v);
  }
  return sum;
}

std::uint64_t idleTicks(const CpuTimes& t) { return saturatingAdd(t.idle, t.iowait); }

double busyPercent(const CpuTimes& before, const CpuTimes& after) {
  std::uint64_t totalBefore = totalTicks(before), totalAfter = totalTicks(after);
  if (totalAfter <= totalBefore) return 0;
  std::uint64_t busyBefore = saturatingSub(totalBefore, idleTicks(before));
  std::uint64_t busyAfter = saturatingSub(totalAfter, idleTicks(after));
  if (busyAfter < busyBefore) return 0;
  double percent = static_cast<double>(busyAfter - busyBefore) / static_cast<double>(totalAfter - totalBefore) * 100.0;
  return std::clamp(percent, 0.0, 100.0);
}

std::vector<double> perCpuBusy(const std::vector<CpuTimes>& before, const std::vector<CpuTimes>& after) {
  std::map<std::string_view, const CpuTimes*> earlier;
  for (const CpuTimes& t : before) {
    if (t.name != "cpu") earlier.emplace(t.name, &t);
  }
  std::vector<double> result;
  for (const CpuTimes& t : after) {
    if (t.name == "cpu") continue;
    auto it = earlier.find(t.name);
    result.push_back(it == earlier.end() ? 0.0 : busyPercent(*it->second, t));
  }
  return result;
}

std::optional<double> overallBusy(const std::vector<CpuTimes>& before, const std::vector<CpuTimes>& after) {
  auto find = [](const std::vector<CpuTimes>& v) -> const CpuTimes* {
    for (const CpuTimes& t : v) {
      if (t.name == "cpu") return &t;
    }
    return nullptr;
  };
  const CpuTimes* a = find(before);
  const CpuTimes* b = find(after);
  if (!a || !b) return std::nullopt;
  return busyPercent(*a, *b);
}

Result<LoadAvg> parseLoadAvg(std::string_view text) {
  std::vector<std::string_view> fields = splitFields(text);
  if (fields.size() < 3) return failure<LoadAvg>(Error("loadavg: fewer than three figures"));
  LoadAvg avg;
  double* slots[3] = {&avg.load1, &avg.load5, &avg.load15};
  for (int i = 0; i < 3; ++i) {
    std::optional<double> v = parseDecimal(fields[static_cast<std::size_t>(i)]);
    if (!v || *v < 0) return failure<LoadAvg>(Error("loadavg: not a load average"));
    *slots[i] = *v;
  }
  return success(avg);
}

std::vector<CPUModeTimes> cpuModeTimes(const std::vector<CpuTimes>& ticks, long ticksPerSecond) {
  std::vector<CPUModeTimes> result;
  if (ticksPerSecond <= 0) return result;
  const double rate = static_cast<double>(ticksPerSecond);
  auto seconds = [rate](std::uint64_t t) { return static_cast<double>(t) / rate; };
  for (const CpuTimes& t : ticks) {
    const std::optional<std::uint64_t> number = parseU64(std::string_view(t.name).substr(3));
    if (!number || *number >= kMaxCpus) continue;  // the "cpu" line of the sums
    CPUModeTimes m;
    m.cpu = static_cast<int>(*number);
    m.user = seconds(t.user);
    m.nice = seconds(t.nice);
    m.system = seconds(t.system);
    m.idle = seconds(t.idle);
    m.iowait = seconds(t.iowait);
    m.irq = seconds(t.irq);
    m.softirq = seconds(t.softirq);
    m.steal = seconds(t.steal);
    m.kernelModes = true;
    result.push_back(m);
  }
  return result;
}

std::optional<std::uint64_t> parseBootTime(std::string_view text) {
  for (std::string_view line : splitLines(text)) {
    std::vector<std::string_view> f = splitFields(line);
    if (f.size() == 2 && f[0] == "btime") return parseU64(f[1]);
  }
  return std::nullopt;
}

}  // namespace dorvik::sysinfo::procfs
