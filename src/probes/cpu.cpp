/*
 * Gathers one cycle's CPU figures: busy shares per CPU, load averages, core counts and the
 * performance/efficiency split. The two collectCPU overloads differ only in where the busy shares
 * come from, a timed sample or the sampler's previous reading; both hand the result to
 * collectCPUFrom. There a tool stands in for a facility that gave nothing: ps for the busy shares,
 * uptime for the loads. Missing busy shares fail the whole collection, while unknown loads or an
 * unknown split stay 0. The caches, the sampler and the failure memory belong to the caller and
 * must live on between cycles to have any effect.
 */
#include "probes/cpu.hpp"

#include <cmath>
#include <utility>

#include "platform/text.hpp"

namespace dorvik {
namespace {

using namespace std::chrono_literals;

constexpr auto kUtilizationInterval = 200ms;
// Applies to each tool call on its own, so a cycle that needs ps, uptime and sysctl can spend
// about 1.5 s in them.
constexpr auto kToolDeadline = 500ms;
// The ps reader refuses a line this long: no real ps line comes near it, and a runaway
// output must not be taken for figures.
constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;

// The facility's count, or the CPUs available to the process when it fails or says 0.
std::int64_t countOrAvailable(Deps& deps, bool logical) {
  Result<int> r = deps.sys->cpuCount(logical);
  if (!r.ok() || r.value == 0) return deps.availableCPUs();
  return r.value;
}

}  // namespace

// Three exact zeros are taken as no figure at all, which sends collectCPUFrom to uptime; one
// non-zero average is enough to keep the facility's reading.
bool isZeroLoad(const sysinfo::LoadAvg& avg) { return avg.load1 == 0 && avg.load5 == 0 && avg.load15 == 0; }

Result<CPUEstimate> parsePSCPU(std::string_view out, std::int64_t logical) {
  double total = 0;
  bool headerSeen = false;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t nl = out.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? out.size() : nl;
    std::string_view raw = out.substr(start, end - start);
    // A last line without a newline moves start to the end and so ends the loop; npos + 1 would
    // wrap to 0 and read the output again.
    start = nl == std::string_view::npos ? out.size() : nl + 1;
    if (raw.size() > kMaxLineBytes) return failure<CPUEstimate>(Error("ps output: line too long"));

    std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    // Only the first non-empty line can be a header. If it is a plain number it falls through and
    // is counted.
    if (!headerSeen) {
      headerSeen = true;
      if (text::contains(text::asciiLower(line), "cpu") || text::contains(line, "%")) continue;
    }
    // "inf" reads as a number, and "inf" beside "-inf" would make the sum NaN.
    if (auto v = text::parseRealOrInfinity(line); v && std::isfinite(*v)) total += *v;
  }

  // At least one CPU, since n is a divisor and the length of the list below.
  const std::int64_t n = logical < 1 ? 1 : logical;
  // One fully busy CPU counts as 100, so the sum over 4 CPUs is capped at 400.
  const double maxTotal = 100.0 * static_cast<double>(n);
  if (total < 0) total = 0;
  if (total > maxTotal) total = maxTotal;
  // ps does not tell which CPU did the work, so the sum is spread evenly: 200 over 4 CPUs gives
  // four entries of 50.
  const double avg = total / static_cast<double>(n);
  return success(CPUEstimate{total, std::vector<double>(static_cast<std::size_t>(n), avg)});
}

Result<CPUEstimate> fallbackCPUUtilization(Deps& deps, std::int64_t logical, ToolFailureMemory& failures) {
  if (logical <= 0) logical = deps.availableCPUs();
  exec::CmdOutput ps = failures.run(deps, kToolDeadline, "ps", {"-Aceo", "pcpu"}, LastingFailure::refusedArguments);
  if (ps.err) return failure<CPUEstimate>(toolError("ps", *ps.err));
  return parsePSCPU(ps.out, logical);
}

// Takes the first three numbers after the last load marker. The singular marker is tried only when
// the plural is absent, and it cannot match inside the plural because of the "s" before the colon.
// "load average: 0.52, 0.40, 0.33" gives 0.52, 0.40 and 0.33 once the commas are trimmed.
Result<sysinfo::LoadAvg> parseUptimeLoad(std::string_view out) {
  std::size_t segmentStart = std::string_view::npos;
  for (std::string_view marker : {std::string_view("load averages:"), std::string_view("load average:")}) {
    std::size_t at = out.rfind(marker);
    if (at != std::string_view::npos) {
      segmentStart = at + marker.size();
      break;
    }
  }
  if (segmentStart == std::string_view::npos) {
    return failure<sysinfo::LoadAvg>(Error("load averages not found in uptime output"));
  }

  double values[3] = {0, 0, 0};
  int found = 0;
  for (std::string_view field : text::splitFields(text::trim(out.substr(segmentStart)))) {
    std::string_view number = text::trimChars(field, ",;");
    if (number.empty()) continue;
    auto v = text::parseRealOrInfinity(number);
    if (!v) continue;
    values[found++] = *v;
    // Stopping at three also keeps the next write inside the array.
    if (found == 3) break;
  }
  if (found < 3) return failure<sysinfo::LoadAvg>(Error("could not parse load averages from uptime output"));
  return success(sysinfo::LoadAvg{values[0], values[1], values[2]});
}

Result<sysinfo::LoadAvg> fallbackLoadAvgFromUptime(Deps& deps) {
  if (!deps.runner->commandExists("uptime")) {
    return failure<sysinfo::LoadAvg>(Error("uptime command unavailable"));
  }
  exec::CmdOutput up = deps.runner->runCmd(exec::Context::withTimeout(kToolDeadline), "uptime", {});
  if (up.err) return failure<sysinfo::LoadAvg>(*up.err);
  return parseUptimeLoad(up.out);
}

// Expects count, name, count, name, the order in which getCoreTopology asks for the keys. "8",
// "Performance", "4", "Efficiency" gives (8, 4). The kind is decided by the name, not by the level
// number; a count that does not parse becomes 0, and a level with any other name is ignored.
std::pair<std::pair<std::int64_t, std::int64_t>, bool> parseCoreTopology(std::string_view out) {
  std::vector<std::string_view> lines = text::split(text::trim(out), '\n');
  if (lines.size() < 4) return {{0, 0}, false};

  auto count = [](std::string_view line) { return text::parseI64(text::trim(line)).value_or(0); };
  const std::int64_t level0Count = count(lines[0]);
  const std::string level0Name = text::asciiLower(text::trim(lines[1]));
  const std::int64_t level1Count = count(lines[2]);
  const std::string level1Name = text::asciiLower(text::trim(lines[3]));

  std::int64_t pCores = 0;
  std::int64_t eCores = 0;
  // Level 1 is applied second, so it wins when both levels name the same kind.
  for (const auto& [name, cores] : {std::pair{&level0Name, level0Count}, std::pair{&level1Name, level1Count}}) {
    if (text::contains(*name, "performance")) {
      pCores = cores;
    } else if (text::contains(*name, "efficiency")) {
      eCores = cores;
    }
  }
  return {{pCores, eCores}, true};
}

std::pair<std::int64_t, std::int64_t> getCoreTopology(Deps& deps, TopologyCache& topology,
                                                      ToolFailureMemory& failures) {
  const TimePoint now = deps.clock->now();
  // A (0, 0) split is never served: a machine without the names asks again next time.
  if ((topology.cachedP > 0 || topology.cachedE > 0) && now - topology.lastTopologyAt < TopologyCache::topologyTTL) {
    return {topology.cachedP, topology.cachedE};
  }

  // A machine without performance levels (an Intel Mac, Linux) says the keys are unknown: that
  // is asked again only when the memory has forgotten it.
  exec::CmdOutput out = failures.run(
      deps, kToolDeadline, "sysctl",
      {"-n", "hw.perflevel0.logicalcpu", "hw.perflevel0.name", "hw.perflevel1.logicalcpu", "hw.perflevel1.name"},
      LastingFailure::unknownSysctlKey);
  // A failed read leaves the cache untouched, but the expired split in it is not served.
  if (out.err) return {0, 0};
  auto [split, ok] = parseCoreTopology(out.out);
  if (!ok) return {0, 0};

  topology.cachedP = split.first;
  topology.cachedE = split.second;
  topology.lastTopologyAt = now;
  return split;
}

// Keeps the facility's order, because busySince pairs two readings by index.
std::vector<CPUTimes> cpuTimesRecords(const std::vector<sysinfo::CPUModeTimes>& times) {
  std::vector<CPUTimes> records;
  records.reserve(times.size());
  for (const sysinfo::CPUModeTimes& t : times) {
    records.push_back(
        CPUTimes{t.cpu, t.user, t.nice, t.system, t.idle, t.iowait, t.irq, t.softirq, t.steal, t.kernelModes});
  }
  return records;
}

// If all modes together grew by 100, idle by 70 and I/O wait by 10, the result is 20.
double busyPercentBetween(const CPUTimes& before, const CPUTimes& after) {
  const auto total = [](const CPUTimes& t) {
    return t.User + t.Nice + t.System + t.Idle + t.IOWait + t.IRQ + t.SoftIRQ + t.Steal;
  };
  const double all = total(after) - total(before);
  const double idle = (after.Idle + after.IOWait) - (before.Idle + before.IOWait);
  // The negated comparison also catches NaN. Idle growing by more than the whole means the busy
  // modes fell, which would otherwise give a negative share.
  if (!(all > 0) || idle < 0 || idle > all) return 0;
  return (all - idle) / all * 100.0;
}

Result<std::vector<double>> CPUTimesSampler::busySince(const std::vector<CPUTimes>& now) {
  // The new reading is stored before any check, so a failed call still primes the next one, for
  // instance after the number of CPUs changed.
  std::vector<CPUTimes> before = std::exchange(prev, now);
  if (before.empty()) return failure<std::vector<double>>(Error("cpu times: the first reading only primes them"));
  if (before.size() != now.size()) return failure<std::vector<double>>(Error("cpu times: CPUs came or went"));
  std::vector<double> percents;
  percents.reserve(now.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (before[i].CPU != now[i].CPU) return failure<std::vector<double>>(Error("cpu times: CPUs came or went"));
    percents.push_back(busyPercentBetween(before[i], now[i]));
  }
  return success(std::move(percents));
}

// A failed reading leaves prev as it was; if that is empty, the first busySince fails and
// collectCPUFrom turns to ps.
void CPUTimesSampler::prime(sysinfo::SystemInfo& sys) {
  if (Result<std::vector<sysinfo::CPUModeTimes>> times = sys.cpuTimes(); times.ok())
    prev = cpuTimesRecords(times.value);
}

namespace {

Result<CPUStatus> collectCPUFrom(Deps& deps, TopologyCache& topology, ToolFailureMemory& failures,
                                 Result<std::vector<double>> perCpu) {
  sysinfo::SystemInfo& sys = *deps.sys;
  CPUStatus st;
  st.CoreCount = countOrAvailable(deps, false);
  std::int64_t logical = countOrAvailable(deps, true);
  if (logical <= 0) logical = 1;
  st.LogicalCPU = logical;

  // A successful but empty list counts as missing too, which also keeps the division below from
  // being by zero.
  if (perCpu.ok() && !perCpu.value.empty()) {
    double sum = 0;
    for (double v : perCpu.value) sum += v;
    st.Usage = sum / static_cast<double>(perCpu.value.size());
    st.PerCore = std::move(perCpu.value);
  } else {
    Result<CPUEstimate> est = fallbackCPUUtilization(deps, logical, failures);
    // The facility's own error is reported when it has one; the ps error appears only when the
    // facility succeeded with an empty list.
    if (!est.ok()) return perCpu.err ? failure<CPUStatus>(perCpu) : failure<CPUStatus>(est);
    st.Usage = est.value.usage;
    st.PerCore = std::move(est.value.perCore);
    st.PerCoreEstimated = true;
  }

  Result<sysinfo::LoadAvg> load = sys.loadAvg();
  sysinfo::LoadAvg avg{};
  if (load.ok()) avg = load.value;
  if (!load.ok() || isZeroLoad(avg)) {
    Result<sysinfo::LoadAvg> fromUptime = fallbackLoadAvgFromUptime(deps);
    // If uptime fails as well, the zeros stay and the collection still succeeds.
    if (fromUptime.ok()) avg = fromUptime.value;
  }
  st.Load1 = avg.load1;
  st.Load5 = avg.load5;
  st.Load15 = avg.load15;

  auto [pCores, eCores] = getCoreTopology(deps, topology, failures);
  st.PCoreCount = pCores;
  st.ECoreCount = eCores;
  return success(std::move(st));
}

}  // namespace

Result<CPUStatus> collectCPU(Deps& deps, TopologyCache& topology, ToolFailureMemory& failures) {
  return collectCPUFrom(deps, topology, failures, deps.sys->cpuPercent(kUtilizationInterval, true));
}

Result<CPUStatus> collectCPU(Deps& deps, TopologyCache& topology, ToolFailureMemory& failures, CPUTimesSampler& since,
                             const std::vector<CPUTimes>& times) {
  // Empty times never reach busySince, which would store them and lose the previous reading. The
  // next good reading is then measured over the longer span.
  Result<std::vector<double>> perCpu =
      times.empty() ? failure<std::vector<double>>(Error("cpu times unavailable")) : since.busySince(times);
  return collectCPUFrom(deps, topology, failures, std::move(perCpu));
}

}  // namespace dorvik
