#pragma once
// The fuzz entry points: one per parser of outside text or kernel buffers. Each takes the
// raw input, runs the parser on it, checks what the parser promises about its result, and
// returns 0. The libFuzzer drivers and the replay unit test both call them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dorvik::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string_view name;  // also the name of the fuzz program (fuzz_<name>) and its corpus folder
  Entry run;
};

// Every target, in a fixed order.
const std::vector<Target>& allTargets();
// The target of that name, or nullptr.
const Target* findTarget(std::string_view name);

// ---- probes (tool output) ----
int cpuPs(const std::uint8_t* data, std::size_t size);
int cpuUptime(const std::uint8_t* data, std::size_t size);
int cpuTopology(const std::uint8_t* data, std::size_t size);
int memoryPressure(const std::uint8_t* data, std::size_t size);
int diskDiskutil(const std::uint8_t* data, std::size_t size);
int diskBaseDevice(const std::uint8_t* data, std::size_t size);
int processTop(const std::uint8_t* data, std::size_t size);
int batteryPmset(const std::uint8_t* data, std::size_t size);
int batteryPowerReport(const std::uint8_t* data, std::size_t size);
int batteryLabel(const std::uint8_t* data, std::size_t size);
int batteryPowerSupply(const std::uint8_t* data, std::size_t size);
int gpuDisplaysJson(const std::uint8_t* data, std::size_t size);
int gpuResidency(const std::uint8_t* data, std::size_t size);
int gpuNvidiaSmi(const std::uint8_t* data, std::size_t size);
int bluetoothSp(const std::uint8_t* data, std::size_t size);
int bluetoothCtl(const std::uint8_t* data, std::size_t size);
int proxyScutil(const std::uint8_t* data, std::size_t size);
int proxyValue(const std::uint8_t* data, std::size_t size);
int hardwareSummary(const std::uint8_t* data, std::size_t size);

// ---- Linux backend (files under /proc and /sys) ----
int linuxProcStat(const std::uint8_t* data, std::size_t size);
int linuxMeminfo(const std::uint8_t* data, std::size_t size);
int linuxMounts(const std::uint8_t* data, std::size_t size);
int linuxDiskstats(const std::uint8_t* data, std::size_t size);
int linuxNetDev(const std::uint8_t* data, std::size_t size);
int linuxCpuinfo(const std::uint8_t* data, std::size_t size);
int linuxLoadavg(const std::uint8_t* data, std::size_t size);
int linuxUptime(const std::uint8_t* data, std::size_t size);
int linuxPidStat(const std::uint8_t* data, std::size_t size);
int linuxOsRelease(const std::uint8_t* data, std::size_t size);
int linuxHwmon(const std::uint8_t* data, std::size_t size);
int linuxMachine(const std::uint8_t* data, std::size_t size);
int linuxPressure(const std::uint8_t* data, std::size_t size);
int linuxRoutes(const std::uint8_t* data, std::size_t size);
int linuxNumbers(const std::uint8_t* data, std::size_t size);

// ---- macOS backend (kernel buffers, walked portably) ----
int darwinRoute(const std::uint8_t* data, std::size_t size);
int darwinSwap(const std::uint8_t* data, std::size_t size);
int darwinHost(const std::uint8_t* data, std::size_t size);
int darwinAddrs(const std::uint8_t* data, std::size_t size);
int darwinCpu(const std::uint8_t* data, std::size_t size);
int darwinDisk(const std::uint8_t* data, std::size_t size);

// ---- encoders ----
int prometheusText(const std::uint8_t* data, std::size_t size);

// ---- terminal text and keys ----
int termWidth(const std::uint8_t* data, std::size_t size);
int termSanitize(const std::uint8_t* data, std::size_t size);
int termStyle(const std::uint8_t* data, std::size_t size);
int termJoin(const std::uint8_t* data, std::size_t size);
int tuiKeys(const std::uint8_t* data, std::size_t size);

}  // namespace dorvik::fuzz
