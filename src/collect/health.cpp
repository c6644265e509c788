#include "collect/health.hpp"

namespace dorvik {
namespace {

// One domain's penalty: nothing up to `free`, a gentle slope up to `mid`, a steeper one above.
// Each band is tested with ">", so a reading that is not a number costs nothing.
struct Bands {
  double free;
  double mid;
  double midWeight;  // penalty at the top of the middle band
  double topWeight;  // penalty the top band reaches at `topAt`
  double topAt;
};

double sloped(double x, const Bands& b) {
  if (x > b.mid) return b.topWeight * (x - b.free) / (b.topAt - b.free);
  if (x > b.free) return b.midWeight * (x - b.free) / (b.mid - b.free);
  return 0;
}

constexpr Bands kCPU{30, 70, 15, 30, 100};
constexpr Bands kMemory{50, 80, 12.5, 25, 100};
constexpr Bands kDisk{70, 90, 10, 20, 100};

const char* verdict(double score) {
  if (score >= 90) return "Excellent";
  if (score >= 75) return "Good";
  if (score >= 60) return "Fair";
  if (score >= 40) return "Poor";
  return "Critical";
}

}  // namespace

HealthScore calculateHealthScore(const CPUStatus& cpu, const MemoryStatus& mem, const std::vector<DiskStatus>& disks,
                                 const DiskIOStatus& diskIO, const ThermalStatus& thermal) {
  double score = 100;
  std::vector<const char*> issues;

  score -= sloped(cpu.Usage, kCPU);
  if (cpu.Usage > kCPU.mid) issues.push_back("High CPU");

  score -= sloped(mem.UsedPercent, kMemory);
  if (mem.UsedPercent > kMemory.mid) issues.push_back("High Memory");

  if (mem.Pressure == "warn") {
    score -= 5;
    issues.push_back("Memory Pressure");
  } else if (mem.Pressure == "critical") {
    score -= 15;
    issues.push_back("Critical Memory");
  }

  if (!disks.empty()) {
    const double diskUsage = disks.front().UsedPercent;
    score -= sloped(diskUsage, kDisk);
    if (diskUsage > kDisk.mid) issues.push_back("Disk Almost Full");
  }

  const double temp = thermal.CPUTemp;
  if (temp > 0) {
    if (temp > 85) {
      issues.push_back("Overheating");
      score -= 15;
    } else if (temp > 60) {
      score -= (temp - 60) * 15 / 25;
    }
  }

  const double totalIO = diskIO.ReadRate + diskIO.WriteRate;
  if (totalIO > 150) {
    issues.push_back("Heavy Disk IO");
    score -= 10;
  } else if (totalIO > 50) {
    score -= (totalIO - 50) * 10 / 100;
  }

  // Written so that a score that is not a number ends at 0 rather than in the conversion.
  if (!(score >= 0)) score = 0;
  if (score > 100) score = 100;

  HealthScore out;
  out.score = static_cast<std::int64_t>(score);
  out.msg = verdict(score);
  for (std::size_t i = 0; i < issues.size(); ++i) {
    out.msg += i == 0 ? ": " : ", ";
    out.msg += issues[i];
  }
  return out;
}

}  // namespace dorvik
