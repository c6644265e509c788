// Battery probe (pmset, the cached power report, the Linux power-supply files), and the
// thermal and sensor probes that share the power report (and, on Linux, the battery's own
// temperature).
#include "probes/battery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <iterator>

#include "platform/text.hpp"
#include "probes/power_supply.hpp"

namespace dorvik {

namespace {

using namespace text;

// pmset has no deadline of its own upstream; a hung pmset would stall every later refresh.
constexpr std::chrono::milliseconds kPMSetDeadline{2000};
constexpr std::chrono::milliseconds kPowerReportDeadline{3000};
constexpr std::chrono::milliseconds kGaugeDeadline{500};
constexpr std::chrono::milliseconds kThermalLevelDeadline{500};

// The battery gauge's temperature, in hundredths of a degree, as one whole number.
constexpr const char* kBatteryGaugePipeline = "ioreg -rn AppleSmartBattery | awk '/\"Temperature\"/ {print $3}'";
// The pipeline's first program. Without it the pipeline can print nothing, so it is not started.
constexpr const char* kBatteryGaugeProgram = "ioreg";

// Every battery record carries copies of the time left and of the power report's texts, so a
// flood of battery lines must not multiply a huge line; no machine has more batteries than this.
constexpr std::size_t kMaxBatteries = 16;

// The batteries the facility finds in the kernel's power-supply class; none where it has none.
std::vector<BatteryStatus> powerSupplyBatteries(sysinfo::SystemInfo& sys) {
  Result<std::vector<sysinfo::PowerSupplyFiles>> found = sys.batteries();
  std::vector<BatteryStatus> out;
  if (!found.ok()) return out;
  out.reserve(found.value.size());
  for (const sysinfo::PowerSupplyFiles& files : found.value) out.push_back(batteryFromPowerSupply(files));
  return out;
}

// The first battery's own temperature, of those that report one.
double powerSupplyTemperature(sysinfo::SystemInfo& sys) {
  Result<std::vector<std::string>> temps = sys.batteryTemperatures();
  if (!temps.ok()) return 0;
  for (const std::string& temp : temps.value) {
    if (std::optional<double> celsius = batteryTemperature(temp)) return *celsius;
  }
  return 0;
}

// A field with one trailing `suffix` removed, if it has one.
std::string_view withoutSuffix(std::string_view s, char suffix) {
  if (!s.empty() && s.back() == suffix) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<BatteryStatus> parsePMSet(std::string_view raw, const std::string& health, std::int64_t cycles) {
  std::vector<BatteryStatus> out;
  std::string timeLeft;
  forEachLine(raw, [&](std::string_view line) {
    if (contains(line, "remaining")) {
      auto f = splitFields(line);
      for (std::size_t i = 1; i < f.size(); ++i) {
        if (f[i] == "remaining") timeLeft = std::string(f[i - 1]);
      }
    }
    if (contains(line, "%")) {
      auto f = splitFields(line);
      auto pct = std::find_if(f.begin(), f.end(), [](std::string_view x) { return contains(x, "%"); });
      if (pct == f.end()) return true;
      auto value = parseReal(withoutSuffix(withoutSuffix(*pct, ';'), '%'));
      if (!value) return true;
      BatteryStatus b;
      b.Percent = *value;
      auto next = std::next(pct);
      b.Status = next == f.end() ? "Unknown" : std::string(withoutSuffix(*next, ';'));
      b.TimeLeft = timeLeft;
      b.Health = health;
      b.CycleCount = cycles;
      out.push_back(std::move(b));
    }
    return out.size() < kMaxBatteries;
  });
  return out;
}

std::string getSystemPowerOutput(Deps& deps, PowerReportCache& power) {
  // Held across check, run and store, so the battery and thermal tasks of one cycle share
  // a single system_profiler run when the report is stale.
  std::lock_guard<std::mutex> lock(power.mu);
  TimePoint now = deps.clock->now();
  if (power.valid && !power.output.empty() && now - power.fetchedAt < PowerReportCache::ttl) {
    return power.output;
  }
  // A refresh that failed, overran its deadline or came back empty is not run again by the
  // other task of the same cycle: it serves what is cached, and the next cycle tries again.
  if (power.refreshTried) return power.output;
  power.refreshTried = true;
  auto res =
      deps.runner->runCmd(exec::Context::withTimeout(kPowerReportDeadline), "system_profiler", {"SPPowerDataType"});
  if (!res.err) {
    power.output = std::move(res.out);
    power.fetchedAt = now;
    power.valid = true;
  }
  return power.output;
}

std::pair<std::string, std::int64_t> getCachedPowerData(Deps& deps, PowerReportCache& power) {
  std::string report = getSystemPowerOutput(deps, power);
  std::string health;
  std::int64_t cycles = 0;
  if (report.empty()) return {health, cycles};
  forEachLine(report, [&](std::string_view line) {
    std::string lower = asciiLower(line);
    if (contains(lower, "cycle count")) {
      auto parts = split(line, ':');
      if (parts.size() == 2) cycles = parseI64(trim(parts[1])).value_or(0);
    }
    if (contains(lower, "condition")) {
      auto parts = split(line, ':');
      if (parts.size() == 2) health = std::string(trim(parts[1]));
    }
    return true;
  });
  return {health, cycles};
}

Result<std::vector<BatteryStatus>> collectBatteries(Deps& deps, PowerReportCache& power) {
  std::vector<BatteryStatus> gathered;
  try {
    if (deps.runner->commandExists("pmset")) {
      auto res = deps.runner->runCmd(exec::Context::withTimeout(kPMSetDeadline), "pmset", {"-g", "batt"});
      if (!res.err) {
        auto [health, cycles] = getCachedPowerData(deps, power);
        gathered = parsePMSet(res.out, health, cycles);
        if (!gathered.empty()) return success(std::move(gathered));
      }
    }
    gathered = powerSupplyBatteries(*deps.sys);
    if (!gathered.empty()) return success(std::move(gathered));
    return failure(Error(std::string(kNoBatteryData)), std::vector<BatteryStatus>{});
  } catch (const std::exception& e) {
    return failure(Error(fmt::format("battery collection failed: {}", e.what())), std::move(gathered));
  } catch (...) {
    return failure(Error("battery collection failed: unknown fault"), std::move(gathered));
  }
}

ThermalStatus collectThermal(Deps& deps, PowerReportCache& power, ToolFailureMemory& failures) {
  ThermalStatus t;
  std::string report = getSystemPowerOutput(deps, power);
  if (!report.empty()) {
    forEachLine(report, [&](std::string_view line) {
      std::string lower = asciiLower(line);
      if (contains(lower, "fan") && contains(lower, "speed")) {
        auto parts = split(line, ':');
        if (parts.size() == 2) t.FanSpeed = parseI64(split(trim(parts[1]), ' ').front()).value_or(0);
      }
      return true;
    });
  }

  const exec::CmdOutput gauge =
      deps.runner->commandExists(kBatteryGaugeProgram)
          ? deps.runner->runCmd(exec::Context::withTimeout(kGaugeDeadline), "sh", {"-c", kBatteryGaugePipeline})
          : exec::CmdOutput{};  // the empty output the pipeline would have printed
  if (!gauge.err) {
    auto hundredths = parseI64(trim(gauge.out));
    if (hundredths && *hundredths > 0) {
      t.CPUTemp = static_cast<double>(*hundredths) / 100.0;
      return t;
    }
  }

  // Only Intel Macs know this key; elsewhere sysctl says so, and is asked again only once
  // the memory has forgotten.
  auto level = failures.run(deps, kThermalLevelDeadline, "sysctl", {"-n", "machdep.xcpm.cpu_thermal_level"},
                            LastingFailure::unknownSysctlKey);
  if (!level.err) {
    std::int64_t n = parseI64(trim(level.out)).value_or(0);
    t.CPUTemp = n >= 0 ? 45.0 + 0.5 * static_cast<double>(n) : 0.0;
  }
  // Neither Mac source (Linux): the battery's own temperature, where it reports one; never a
  // CPU sensor, which the card would show as the battery's.
  if (!(t.CPUTemp > 0)) t.CPUTemp = powerSupplyTemperature(*deps.sys);
  return t;
}

Result<std::vector<SensorReading>> collectSensors(Deps& deps) {
  auto temps = deps.sys->temperatures();
  if (temps.err) return failure(*temps.err, std::vector<SensorReading>{});
  std::vector<SensorReading> out;
  for (const auto& s : temps.value) {
    if (!(s.temperature > 0 && s.temperature <= 150)) continue;
    out.push_back(SensorReading{prettifyLabel(s.sensorKey), s.temperature, "°C", ""});
  }
  return success(std::move(out));
}

std::string prettifyLabel(std::string_view key) {
  std::string_view k = trim(key);
  if (k.starts_with("TC")) k.remove_prefix(2);
  std::string out(k);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

}  // namespace dorvik
