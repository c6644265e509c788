#pragma once
// The records one collection cycle hands to the screen. Plain values: built once, never
// changed afterwards, replaced whole by the next refresh. A leaf: the records include nothing
// of ours, so that every layer may use them.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "records/probe_status.hpp"

namespace dorvik {

struct HardwareInfo {
  std::string Model;
  std::string CPUModel;
  std::string TotalRAM;
  std::string DiskSize;
  std::string OSVersion;
};

struct CPUStatus {
  double Usage = 0;
  std::vector<double> PerCore;
  bool PerCoreEstimated = false;
  double Load1 = 0;
  double Load5 = 0;
  double Load15 = 0;
  std::int64_t CoreCount = 0;
  std::int64_t LogicalCPU = 0;
  std::int64_t PCoreCount = 0;
  std::int64_t ECoreCount = 0;
};

struct GPUStatus {
  std::string Name;
  double Usage = -1;  // -1: not available
  double MemoryUsed = 0;
  double MemoryTotal = 0;
  std::int64_t CoreCount = 0;
  std::string Note;
};

struct MemoryStatus {
  std::uint64_t Used = 0;
  std::uint64_t Total = 0;
  double UsedPercent = 0;
  std::uint64_t SwapUsed = 0;
  std::uint64_t SwapTotal = 0;
  std::string Pressure;  // "normal", "warn", "critical" or empty
};

struct DiskStatus {
  std::string Mount;
  std::string Device;
  std::uint64_t Used = 0;
  std::uint64_t Total = 0;
  double UsedPercent = 0;
  std::string Fstype;
  bool External = false;
};

struct DiskIOStatus {
  double ReadRate = 0;   // MB/s
  double WriteRate = 0;  // MB/s
};

struct NetworkStatus {
  std::string Name;
  double RxRateMBs = 0;
  double TxRateMBs = 0;
  std::string IP;
};

struct ProxyStatus {
  bool Enabled = false;
  std::string Type;  // "HTTP", "SOCKS", "System" or empty
  std::string Host;
};

struct BatteryStatus {
  double Percent = 0;
  std::string Status;
  std::string TimeLeft;
  std::string Health;
  std::int64_t CycleCount = 0;
};

struct ThermalStatus {
  double CPUTemp = 0;
  double GPUTemp = 0;  // no probe fills it
  std::int64_t FanSpeed = 0;
  std::int64_t FanCount = 0;  // no probe fills it
};

struct SensorReading {
  std::string Label;
  double Value = 0;
  std::string Unit;
  std::string Note;
};

struct BluetoothDevice {
  std::string Name;
  bool Connected = false;
  std::string Battery;
};

struct ProcessInfo {
  std::string Name;
  double CPU = 0;
  double Memory = 0;
};

// The byte and operation counts of all whole disks together, from which the throughput is
// measured.
struct DiskIOTotals {
  bool Available = false;  // the facility gave counters in this cycle
  std::uint64_t ReadBytes = 0;
  std::uint64_t WriteBytes = 0;
  std::uint64_t Reads = 0;   // operations
  std::uint64_t Writes = 0;  // operations
};

// Cumulative counters since boot as the metrics facility read them in this cycle, for readers
// that measure rates of their own (the Prometheus text): a counter survives a missed scrape,
// a rate does not, and a device that goes away takes only its own series with it. Neither a
// card nor the JSON object shows them.

// One logical CPU's time in each mode, seconds.
struct CPUTimes {
  std::int64_t CPU = 0;  // the kernel's number for it
  double User = 0;
  double Nice = 0;
  double System = 0;
  double Idle = 0;
  // Counted apart only where KernelModes is set (Linux); elsewhere inside the four above.
  double IOWait = 0;
  double IRQ = 0;
  double SoftIRQ = 0;
  double Steal = 0;
  bool KernelModes = false;
};

// One whole disk.
struct DiskTotals {
  std::string Name;  // "sda", "nvme0n1", "disk0"
  std::uint64_t ReadBytes = 0;
  std::uint64_t WriteBytes = 0;
  std::uint64_t Reads = 0;   // completed
  std::uint64_t Writes = 0;  // completed
  double ReadSeconds = 0;    // time the reads took, summed over reads in flight together
  double WriteSeconds = 0;
  double BusySeconds = 0;    // time with any request in flight, where BusyKnown (Linux)
  bool BusyKnown = false;
};

struct InterfaceTotals {
  std::string Name;
  std::uint64_t BytesRecv = 0;
  std::uint64_t BytesSent = 0;
  std::uint64_t PacketsRecv = 0;
  std::uint64_t PacketsSent = 0;
  std::uint64_t ErrorsRecv = 0;
  std::uint64_t ErrorsSent = 0;
  std::uint64_t DropsRecv = 0;
  std::uint64_t DropsSent = 0;
  bool DropsSentKnown = true;  // a Mac counts no dropped output
};

struct IOTotals {
  std::vector<CPUTimes> CPU;             // by CPU number
  std::vector<DiskTotals> Disks;         // by name
  std::vector<InterfaceTotals> Network;  // every interface, in the facility's order
};

struct MetricsSnapshot {
  std::chrono::system_clock::time_point CollectedAt{};
  std::string Host;
  std::string Platform;
  std::string Uptime;
  std::uint64_t Procs = 0;
  HardwareInfo Hardware;
  std::int64_t HealthScore = 0;
  std::string HealthScoreMsg;
  CPUStatus CPU;
  std::vector<GPUStatus> GPU;
  MemoryStatus Memory;
  std::vector<DiskStatus> Disks;
  DiskIOStatus DiskIO;
  std::vector<NetworkStatus> Network;
  // The address of the interface that carries the default route, where no interface is named
  // en0 (Linux); the network card shows it in en0's place. Left out of the JSON snapshot,
  // which keeps the records above as they are.
  std::string DefaultRouteIP;
  ProxyStatus Proxy;
  std::vector<BatteryStatus> Batteries;
  ThermalStatus Thermal;
  std::vector<SensorReading> Sensors;
  std::vector<BluetoothDevice> Bluetooth;
  std::vector<ProcessInfo> TopProcesses;
  IOTotals Counters;
  // Each probe task's outcome and duration, in the order the tasks start. Neither a card nor
  // the JSON object shows them.
  std::vector<ProbeStatus> Probes;
};

}  // namespace dorvik
