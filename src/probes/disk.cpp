// Disk probe: which mounted file systems stand for real disks, whether each sits on an
// external device, and the machine-wide disk throughput.
#include "probes/disk.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace dorvik {

const std::set<std::string, std::less<>> skipDiskMounts{
    "/System/Volumes/VM",
    "/System/Volumes/Preboot",
    "/System/Volumes/Update",
    "/System/Volumes/xarts",
    "/System/Volumes/Hardware",
    "/System/Volumes/Data",
    "/dev",
};

namespace {

constexpr std::chrono::seconds kDiskutilDeadline{1};
// Bytes to megabytes is two steps of 1/1024.
constexpr double kPerKiB = 0.0009765625;

// The whole-disk name, or the device path itself when that name would be empty.
std::string baseDeviceOrDevice(const std::string& device) {
  std::string base = baseDeviceName(device);
  return base.empty() ? device : base;
}

// Rate in MB/s from two cumulative byte counts; a count that fell gives 0.
double rateMBs(std::uint64_t cur, std::uint64_t prev, double elapsed) {
  if (cur < prev) return 0;
  return static_cast<double>(cur - prev) * kPerKiB * kPerKiB / elapsed;
}

}  // namespace

Result<std::vector<DiskStatus>> collectDisks(Deps& deps, DiskTypeCache& cache) {
  auto parts = deps.sys->partitions(false);
  if (!parts.ok()) return failure<std::vector<DiskStatus>>(parts);

  std::set<std::string, std::less<>> takenDevices;
  std::set<std::string, std::less<>> takenVolumes;
  std::vector<DiskStatus> disks;

  for (const auto& p : parts.value) {
    if (p.device.starts_with("/dev/loop")) continue;
    if (skipDiskMounts.count(p.mountpoint) > 0) continue;
    if (p.mountpoint.starts_with("/System/Volumes/")) continue;
    if (p.mountpoint.starts_with("/private/")) continue;
    std::string baseDevice = baseDeviceOrDevice(p.device);
    if (takenDevices.count(baseDevice) > 0) continue;
    // The usage call is the costly one, so it comes after the name filters.
    auto usage = deps.sys->usage(p.mountpoint);
    if (!usage.ok()) continue;
    if (usage.value.total < kMinDiskBytes) continue;
    // The same volume can be mounted twice through different device nodes.
    std::string volKey = fmt::format("{}:{}", p.fstype, usage.value.total);
    if (takenVolumes.count(volKey) > 0) continue;

    disks.push_back(DiskStatus{p.mountpoint, p.device, usage.value.used, usage.value.total, usage.value.usedPercent,
                               p.fstype, false});
    takenDevices.insert(std::move(baseDevice));
    takenVolumes.insert(std::move(volKey));
  }

  annotateDiskTypes(deps, cache, disks);
  std::sort(disks.begin(), disks.end(), [](const DiskStatus& a, const DiskStatus& b) { return a.Total > b.Total; });
  if (disks.size() > kMaxDisks) disks.resize(kMaxDisks);
  return success(std::move(disks));
}

void annotateDiskTypes(Deps& deps, DiskTypeCache& cache, std::vector<DiskStatus>& disks) {
  if (disks.empty()) return;
  const bool haveDiskutil = deps.runner->commandExists("diskutil");

  TimePoint now = deps.clock->now();
  if (now - cache.lastDiskCacheAt > DiskTypeCache::diskCacheTTL) {
    cache.diskTypeCache.clear();
    cache.lastDiskCacheAt = now;
  }

  for (auto& d : disks) {
    std::string base = baseDeviceOrDevice(d.Device);
    auto hit = cache.diskTypeCache.find(base);
    if (hit != cache.diskTypeCache.end()) {
      d.External = hit->second;
      continue;
    }
    auto answer = haveDiskutil ? isExternalDisk(deps, base) : failure<bool>(Error("no diskutil"));
    // Without an answer from diskutil, the kernel's own account of the disk where it gives one
    // (Linux); otherwise, where diskutil is there and failed, a volume under /Volumes/ is most
    // likely removable.
    if (!answer.ok()) {
      auto own = deps.sys->externalDisk(d.Device);
      if (own.ok()) answer = own;
    }
    d.External = answer.ok() ? answer.value : haveDiskutil && d.Mount.starts_with("/Volumes/");
    // A fallback answer is kept too, so a failing diskutil is not rerun every cycle.
    cache.diskTypeCache[base] = d.External;
  }
}

std::string baseDeviceName(std::string_view device) {
  if (device.starts_with("/dev/")) device.remove_prefix(5);
  if (device.starts_with("disk")) {
    // disk3s1s1 -> disk3: the slice suffix begins at the first "s" after "disk".
    auto slice = device.find('s', 4);
    if (slice != std::string_view::npos) return std::string(device.substr(0, slice));
  }
  return std::string(device);
}

Result<bool> isExternalDisk(Deps& deps, const std::string& device) {
  auto ctx = exec::Context::withTimeout(kDiskutilDeadline);
  auto run = deps.runner->runCmd(ctx, "diskutil", {"info", device});
  if (run.err) return failure<bool>(*run.err, false);
  return parseDiskutilExternal(run.out);
}

Result<bool> parseDiskutilExternal(std::string_view out) {
  bool seen = false;
  bool external = false;
  std::size_t start = 0;
  while (start <= out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string_view::npos) end = out.size();
    std::string_view line = text::trim(out.substr(start, end - start));
    if (line.starts_with("Internal:")) {
      // The explicit Internal field settles it, whatever the location line said.
      return success(line.find("No") != std::string_view::npos);
    }
    if (line.starts_with("Device Location:")) {
      seen = true;
      external = line.find("External") != std::string_view::npos;
    }
    start = end + 1;
  }
  if (!seen) return failure<bool>(Error("diskutil info missing Internal field"), false);
  return success(external);
}

std::vector<DiskTotals> readDiskTotals(Deps& deps) {
  auto counters = deps.sys->diskIOCounters();
  std::vector<DiskTotals> disks;
  if (!counters.ok()) return disks;
  constexpr double kPerNs = 1e-9;
  for (const auto& [name, c] : counters.value) {
    disks.push_back(DiskTotals{name, c.readBytes, c.writeBytes, c.readCount, c.writeCount,
                               static_cast<double>(c.readTimeNs) * kPerNs, static_cast<double>(c.writeTimeNs) * kPerNs,
                               static_cast<double>(c.busyTimeNs) * kPerNs, c.busyTimeKnown});
  }
  return disks;
}

DiskIOTotals sumDiskTotals(const std::vector<DiskTotals>& disks) {
  DiskIOTotals totals;
  totals.Available = !disks.empty();
  for (const DiskTotals& d : disks) {
    totals.ReadBytes += d.ReadBytes;
    totals.WriteBytes += d.WriteBytes;
    totals.Reads += d.Reads;
    totals.Writes += d.Writes;
  }
  return totals;
}

DiskIOStatus DiskIOSampler::collect(Deps& deps, TimePoint now) {
  return rates(now, sumDiskTotals(readDiskTotals(deps)));
}

DiskIOStatus DiskIOSampler::rates(TimePoint now, const DiskIOTotals& sample) {
  // Without a sample the previous one stays, so the next rate spans the longer interval.
  if (!sample.Available) return {};
  const std::uint64_t readSum = sample.ReadBytes;
  const std::uint64_t writeSum = sample.WriteBytes;

  if (lastDiskAt == kZeroTime) {
    // The first sample only primes the counters.
    prevDiskIO = sysinfo::DiskIOCounters{};
    prevDiskIO.readBytes = readSum;
    prevDiskIO.writeBytes = writeSum;
    lastDiskAt = now;
    return {};
  }

  double elapsed = secondsBetween(lastDiskAt, now);
  if (!(elapsed > 0)) elapsed = 1;
  // A sum that fell means a disk went away between samples; that rate is unknowable.
  DiskIOStatus io{rateMBs(readSum, prevDiskIO.readBytes, elapsed), rateMBs(writeSum, prevDiskIO.writeBytes, elapsed)};
  prevDiskIO.readBytes = readSum;
  prevDiskIO.writeBytes = writeSum;
  lastDiskAt = now;
  return io;
}

}  // namespace dorvik
