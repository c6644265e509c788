/*
 * Turns raw per-process counters into CPU and memory percentages and picks the largest consumers.
 * A ranking pass gives each reading a share, measured against the earlier sample where one fits,
 * and carries positions in the caller's vector, so names and memory are looked up just for the
 * entries that survive the cut. The sample built in one round is the baseline of the next, and the
 * caller holds it in between, since nothing is stored here.
 */
#include "platform/sysinfo/process_usage.hpp"

#include <algorithm>

#include "platform/sysinfo/saturating.hpp"

namespace dorvik::sysinfo {
namespace {

// Binary search, so `sorted` must be in ascending pid order, as sampleOf leaves it. The result
// points into that vector and is null when the pid is absent; lower_bound then stops at the next
// larger pid, hence the equality check.
const ProcessCounters* findByPid(const std::vector<ProcessCounters>& sorted, std::int64_t pid) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), pid,
                             [](const ProcessCounters& c, std::int64_t p) { return c.pid < p; });
  return it != sorted.end() && it->pid == pid ? &*it : nullptr;
}

double lifetimeShare(const ProcessCounters& c, std::uint64_t now) {
  return now > c.startTime ? cpuShare(c.cpuTime, now - c.startTime) : 0;
}

double shareSince(const ProcessSample& previous, std::uint64_t now, const ProcessCounters& c) {
  if (previous.takenAt == 0) return lifetimeShare(c, now);
  const std::uint64_t elapsed = now > previous.takenAt ? now - previous.takenAt : 0;
  if (const ProcessCounters* before = findByPid(previous.procs, c.pid); before && before->startTime == c.startTime) {
    // A counter that stood still or went back gives 0, because the unsigned difference would wrap
    // to a huge share. CPU time going from 2.0 s to 2.5 s over 1 s elapsed gives 50.
    return c.cpuTime > before->cpuTime ? cpuShare(c.cpuTime - before->cpuTime, elapsed) : 0;
  }
  // A new process (or a new one under a reused pid) spent all its time since the last call.
  if (c.startTime >= previous.takenAt) return cpuShare(c.cpuTime, elapsed);
  return lifetimeShare(c, now);
}

}  // namespace

// For example 250 ticks at 100 per second, with numer 10^9: the whole part is 2 × 10^9, the rest
// 50 × 10^9 ÷ 100 = 5 × 10^8, together 2.5 × 10^9 ns.
std::uint64_t scaleTime(std::uint64_t value, std::uint64_t numer, std::uint64_t denom) {
  if (denom == 0) return 0;
  // (q × denom + r) × numer ÷ denom = q × numer + r × numer ÷ denom, with r < denom.
  const std::uint64_t whole = saturatingMul(value / denom, numer);
  const std::uint64_t rest = value % denom;
  // The division tests whether rest × numer fits before it is formed. Where it does not, the step
  // goes through long double, which may give up exact low digits for range.
  const std::uint64_t part = rest != 0 && numer > UINT64_MAX / rest
                                 ? static_cast<std::uint64_t>(static_cast<long double>(rest) * numer / denom)
                                 : rest * numer / denom;
  return saturatingAdd(whole, part);
}

double cpuShare(std::uint64_t used, std::uint64_t elapsed) {
  if (elapsed == 0) return 0;
  // Not capped at 100: threads on several CPUs that used 3 s within 2 s give 150.
  return static_cast<double>(used) / static_cast<double>(elapsed) * 100.0;
}

std::vector<RankedProcess> rankBusiest(const ProcessSample& previous, std::uint64_t now,
                                       const std::vector<ProcessReading>& current, std::size_t limit) {
  std::vector<RankedProcess> ranked;
  ranked.reserve(current.size());
  for (std::size_t i = 0; i < current.size(); ++i)
    ranked.push_back({i, shareSince(previous, now, current[i].counters)});
  const std::size_t kept = std::min(limit, ranked.size());
  // Orders just the first `kept` places, which is all the caller sees. `kept` is clamped to the
  // size, so a large limit cannot push the middle iterator past the end.
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(),
                    [](const RankedProcess& a, const RankedProcess& b) { return a.cpu > b.cpu; });
  ranked.resize(kept);
  return ranked;
}

ProcessUsage usageOf(const ProcessReading& reading, double cpu, std::uint64_t memTotal) {
  const double memory =
      memTotal == 0 ? 0 : static_cast<double>(reading.residentBytes) / static_cast<double>(memTotal) * 100.0;
  return ProcessUsage{reading.name, cpu, memory};
}

std::vector<ProcessUsage> busiestProcesses(const ProcessSample& previous, std::uint64_t now,
                                           const std::vector<ProcessReading>& current, std::uint64_t memTotal,
                                           std::size_t limit) {
  std::vector<ProcessUsage> top;
  for (const RankedProcess& r : rankBusiest(previous, now, current, limit)) {
    top.push_back(usageOf(current[r.index], r.cpu, memTotal));
  }
  return top;
}

ProcessSample sampleOf(std::uint64_t now, const std::vector<ProcessReading>& current) {
  ProcessSample sample;
  sample.takenAt = now;
  sample.procs.reserve(current.size());
  for (const ProcessReading& r : current) sample.procs.push_back(r.counters);
  std::sort(sample.procs.begin(), sample.procs.end(),
            [](const ProcessCounters& a, const ProcessCounters& b) { return a.pid < b.pid; });
  return sample;
}

}  // namespace dorvik::sysinfo
