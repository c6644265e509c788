// Fuzz targets of the probes' parsers of tool output. Parsers that sit behind a tool run are
// driven through the probe with a runner that hands the input over as the tool's output.
#include <cmath>

#include "collect/hardware.hpp"
#include "probes/battery.hpp"
#include "probes/bluetooth.hpp"
#include "probes/cpu.hpp"
#include "probes/deps.hpp"
#include "probes/disk.hpp"
#include "probes/gpu.hpp"
#include "probes/memory.hpp"
#include "probes/network.hpp"
#include "probes/power_supply.hpp"
#include "probes/process.hpp"
#include "support.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_sysinfo.hpp"
#include "targets.hpp"

namespace dorvik::fuzz {
namespace {

// The platform layers of one probe run; the runner answers with the input.
struct ProbeDeps {
  ToolOutputRunner runner;
  testing::FakeSysInfo sys;
  testing::FakeClock clock;
  MapEnvironment env;

  // The result points at this object's own members, so the ProbeDeps must stay alive and in place
  // for as long as the Deps is used. Set the runner's answers and the environment before the probe
  // runs.
  Deps deps() { return Deps{&runner, &sys, &clock, &env}; }
};

}  // namespace

int cpuPs(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // The CPU count comes from the facility, not from ps; a small one keeps the run fast.
  const std::int64_t logical = static_cast<std::int64_t>(in.byte() % 65);
  Result<CPUEstimate> est = parsePSCPU(in.rest(), logical);
  if (est.ok()) {
    // The remainder gives 0 to 64 CPUs, and a count of 0 must be treated as one CPU.
    const std::int64_t n = logical < 1 ? 1 : logical;
    DORVIK_FUZZ_CHECK(est.value.perCore.size() == static_cast<std::size_t>(n));
    // Usage is a sum over the CPUs, not an average: with 4 CPUs it may reach 400, while each
    // perCore entry stays within 100.
    DORVIK_FUZZ_CHECK(est.value.usage >= 0 && est.value.usage <= 100.0 * static_cast<double>(n));
    for (double v : est.value.perCore) DORVIK_FUZZ_CHECK(v >= 0 && v <= 100);
  }
  return 0;
}

int cpuUptime(const std::uint8_t* data, std::size_t size) {
  Result<sysinfo::LoadAvg> load = parseUptimeLoad(asText(data, size));
  if (load.ok()) {
    // Only NaN is ruled out here; linuxLoadavg is stricter and demands finite, non-negative
    // values.
    DORVIK_FUZZ_CHECK(!std::isnan(load.value.load1) && !std::isnan(load.value.load5) && !std::isnan(load.value.load15));
  }
  return 0;
}

int cpuTopology(const std::uint8_t* data, std::size_t size) {
  auto [split, ok] = parseCoreTopology(asText(data, size));
  // A refused topology must come back as two zeros, so that no half-parsed count is left beside ok
  // == false.
  if (!ok) DORVIK_FUZZ_CHECK(split.first == 0 && split.second == 0);
  return 0;
}

int memoryPressure(const std::uint8_t* data, std::size_t size) {
  const std::string level = parseMemoryPressure(asText(data, size));
  // The empty string is the answer for text without a recognised level; no other word may come
  // through from the input.
  DORVIK_FUZZ_CHECK(level.empty() || level == "critical" || level == "warn" || level == "normal");
  return 0;
}

int diskDiskutil(const std::uint8_t* data, std::size_t size) {
  Result<bool> external = parseDiskutilExternal(asText(data, size));
  // On failure the value must keep its false, so a reader that skips ok() does not see an external
  // disk.
  if (!external.ok()) DORVIK_FUZZ_CHECK(!external.value);
  return 0;
}

int diskBaseDevice(const std::uint8_t* data, std::size_t size) {
  const std::string_view device = asText(data, size);
  const std::string base = baseDeviceName(device);
  // The whole-disk name is a piece of the device name, never more.
  DORVIK_FUZZ_CHECK(base.size() <= device.size());
  // An empty base passes too, because an empty string is found at position 0.
  DORVIK_FUZZ_CHECK(device.find(base) != std::string_view::npos);
  return 0;
}

int processTop(const std::uint8_t* data, std::size_t size) {
  const std::string_view out = asText(data, size);
  std::vector<ProcessInfo> procs = parseTopProcesses(out);
  DORVIK_FUZZ_CHECK(procs.size() <= 5);
  // Commands may be listed with their full path; the name must have lost it, so no "/" may remain.
  for (const ProcessInfo& p : procs) DORVIK_FUZZ_CHECK(p.Name.find('/') == std::string::npos);
  return 0;
}

int batteryPmset(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // All 64 bits are used, so the cycle count can be negative; it must be passed on unchanged all
  // the same.
  const auto cycles = static_cast<std::int64_t>(in.u64());
  const std::string health(in.piece());
  const std::string_view raw = in.rest();
  std::vector<BatteryStatus> batteries = parsePMSet(raw, health, cycles);
  // One battery per line with a percentage at most.
  std::size_t percentLines = 0;
  // The bound includes raw.size() so that the empty line after a final newline is visited as well;
  // substr allows that position. For "a%\n%b" the first pass takes "a%" and sets start to 3, the
  // second takes "%b" and breaks, giving 2. Several "%" on one line count once.
  for (std::size_t start = 0; start <= raw.size();) {
    std::size_t nl = raw.find('\n', start);
    std::string_view line = raw.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.find('%') != std::string_view::npos) ++percentLines;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  DORVIK_FUZZ_CHECK(batteries.size() <= percentLines);
  for (const BatteryStatus& b : batteries) {
    // Health and cycles are not read from the pmset text but handed in, so every battery must
    // carry exactly the given values.
    DORVIK_FUZZ_CHECK(b.Health == health && b.CycleCount == cycles);
    DORVIK_FUZZ_CHECK(std::isfinite(b.Percent));
  }
  return 0;
}

int batteryPowerReport(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  ProbeDeps fakes;
  // The order of these calls decides which part of the input each tool prints, so changing it
  // changes what a saved input means.
  fakes.runner.on("system_profiler", in.piece());
  fakes.runner.on("sh", in.piece());  // the battery gauge pipeline
  fakes.runner.on("ioreg", "");       // its first program, so that it is run
  fakes.runner.on("sysctl", in.rest());
  Deps deps = fakes.deps();
  PowerReportCache power;
  // This call goes first with the cache that collectThermal then receives too, so the thermal
  // reading is tested after the cache has been used once.
  auto [health, cycles] = getCachedPowerData(deps, power);
  ToolFailureMemory failures;
  ThermalStatus thermal = collectThermal(deps, power, failures);
  DORVIK_FUZZ_CHECK(std::isfinite(thermal.CPUTemp));
  (void)health;
  (void)cycles;
  return 0;
}

int batteryLabel(const std::uint8_t* data, std::size_t size) {
  const std::string_view key = asText(data, size);
  const std::string label = prettifyLabel(key);
  // Underscores may be replaced or dropped, but the label must not grow beyond the key.
  DORVIK_FUZZ_CHECK(label.size() <= key.size());
  DORVIK_FUZZ_CHECK(label.find('_') == std::string::npos);
  return 0;
}

int batteryPowerSupply(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  sysinfo::PowerSupplyFiles files;
  // Eleven pieces fill the files in this order, and what remains is left for the temperature
  // below. A new entry shifts the meaning of saved inputs.
  for (std::string* f :
       {&files.capacity, &files.status, &files.cycleCount, &files.energyNow, &files.energyFull, &files.energyFullDesign,
        &files.powerNow, &files.chargeNow, &files.chargeFull, &files.chargeFullDesign, &files.currentNow}) {
    *f = std::string(in.piece());
  }
  const BatteryStatus b = batteryFromPowerSupply(files);
  DORVIK_FUZZ_CHECK(b.Health.empty() || b.Health == "Normal" || b.Health == kWornBattery);
  DORVIK_FUZZ_CHECK(b.CycleCount >= 0);
  // "h:mm", as pmset writes it.
  if (!b.TimeLeft.empty()) {
    const std::size_t colon = b.TimeLeft.find(':');
    // After the colon come exactly two digits: "1:05" has its colon at 1 and a size of 4. A
    // position above 0 demands at least one digit of hours.
    DORVIK_FUZZ_CHECK(colon != std::string::npos && colon > 0 && b.TimeLeft.size() == colon + 3);
    DORVIK_FUZZ_CHECK(b.TimeLeft.find_first_not_of("0123456789:") == std::string::npos);
  }
  // Zero, negative or non-finite readings must give no temperature at all rather than a value.
  if (std::optional<double> t = batteryTemperature(in.rest())) DORVIK_FUZZ_CHECK(*t > 0 && std::isfinite(*t));
  return 0;
}

int gpuDisplaysJson(const std::uint8_t* data, std::size_t size) {
  Result<std::vector<GPUStatus>> gpus = parseDisplaysJSON(asText(data, size));
  // Output that lists no GPU has to be reported as a failure, not as an empty success.
  if (gpus.ok()) DORVIK_FUZZ_CHECK(!gpus.value.empty());
  return 0;
}

int gpuResidency(const std::uint8_t* data, std::size_t size) {
  const double busy = parseGPUResidency(asText(data, size));
  DORVIK_FUZZ_CHECK(std::isfinite(busy));
  return 0;
}

int gpuNvidiaSmi(const std::uint8_t* data, std::size_t size) {
  std::vector<GPUStatus> gpus = parseNvidiaSMI(asText(data, size));
  // Even empty output must yield an entry, so a reader may take the first one without testing.
  DORVIK_FUZZ_CHECK(!gpus.empty());
  for (const GPUStatus& g : gpus) DORVIK_FUZZ_CHECK(std::isfinite(g.Usage) && std::isfinite(g.MemoryUsed));
  return 0;
}

int bluetoothSp(const std::uint8_t* data, std::size_t size) {
  std::vector<BluetoothDevice> devices = parseSPBluetooth(asText(data, size));
  DORVIK_FUZZ_CHECK(!devices.empty());
  return 0;
}

int bluetoothCtl(const std::uint8_t* data, std::size_t size) {
  std::vector<BluetoothDevice> devices = parseBluetoothctl(asText(data, size));
  DORVIK_FUZZ_CHECK(!devices.empty());
  return 0;
}

int proxyScutil(const std::uint8_t* data, std::size_t size) {
  ProxyStatus p = parseScutilProxy(asText(data, size));
  // The two fields must agree both ways: enabled without a type is as wrong as a type on a
  // disabled proxy.
  DORVIK_FUZZ_CHECK(p.Enabled == !p.Type.empty());
  return 0;
}

// The host kept never carries the user name or password: its authority, up to the first "/",
// holds no "@"; and it is always a tail of the value.
namespace {
bool proxyHostIsClean(std::string_view value, std::string_view host) {
  // Without a "/", find gives npos and substr takes the whole host. So "h:80/a@b" passes, since
  // its "@" lies in the path, while "u:p@h:80" does not; an empty host passes.
  return host.substr(0, host.find('/')).find('@') == std::string_view::npos && value.ends_with(host);
}
}  // namespace

int proxyValue(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = asText(data, size);
  DORVIK_FUZZ_CHECK(proxyHostIsClean(value, proxyHostFromValue(value)));
  ProbeDeps fakes;
  // The same value now goes the full way through the environment and collectProxy, whose host must
  // meet the same rule as the direct call's.
  fakes.env.set("https_proxy", std::string(value));
  Deps deps = fakes.deps();
  ProxyStatus p = collectProxy(deps);
  DORVIK_FUZZ_CHECK(proxyHostIsClean(value, p.Host));
  return 0;
}

int hardwareSummary(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint64_t totalRAM = in.u64();
  const std::uint64_t diskTotal = in.u64();
  ProbeDeps fakes;
  fakes.runner.on("system_profiler", in.piece());
  fakes.runner.on("sw_vers", in.rest());
  Deps deps = fakes.deps();
  std::vector<DiskStatus> disks;
  // A total of 0 stands for a machine without disks, so the empty list is tested too.
  if (diskTotal != 0) disks.push_back(DiskStatus{"/", "/dev/disk3s1", 0, diskTotal, 0, "apfs", false});
  HardwareInfo hw = collectHardware(deps, totalRAM, disks);
  // Both texts must have something to show even when the RAM size is 0 or there is no disk.
  DORVIK_FUZZ_CHECK(!hw.TotalRAM.empty() && !hw.DiskSize.empty());
  return 0;
}

}  // namespace dorvik::fuzz
