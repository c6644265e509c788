#pragma once
// A system metrics facility whose every answer a test sets; unset answers fail.
#include <mutex>

#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::testing {

class FakeSysInfo final : public sysinfo::SystemInfo {
 public:
  // Each answer defaults to an error so a test states exactly what the machine reports.
  Result<sysinfo::HostInfo> host = failure<sysinfo::HostInfo>(Error("host info unavailable"));
  Result<int> physicalCount = failure<int>(Error("cpu count unavailable"));
  Result<int> logicalCount = failure<int>(Error("cpu count unavailable"));
  Result<std::vector<double>> cpuPercents = failure<std::vector<double>>(Error("cpu times unavailable"));
  Result<std::vector<sysinfo::CPUModeTimes>> cpuModeTimes =
      failure<std::vector<sysinfo::CPUModeTimes>>(Error("cpu times unavailable"));
  Result<sysinfo::OwnProcess> own = failure<sysinfo::OwnProcess>(Error("not available on this platform"));
  Result<sysinfo::LoadAvg> load = failure<sysinfo::LoadAvg>(Error("load average unavailable"));
  Result<sysinfo::VirtualMemory> vm = failure<sysinfo::VirtualMemory>(Error("virtual memory unavailable"));
  Result<sysinfo::SwapMemory> swap = failure<sysinfo::SwapMemory>(Error("swap unavailable"));
  Result<std::vector<sysinfo::Partition>> parts =
      failure<std::vector<sysinfo::Partition>>(Error("partitions unavailable"));
  std::map<std::string, Result<sysinfo::DiskUsage>> usages;  // by mount point; missing fails
  Result<std::map<std::string, sysinfo::DiskIOCounters>> diskIO =
      failure<std::map<std::string, sysinfo::DiskIOCounters>>(Error("disk counters unavailable"));
  Result<std::vector<sysinfo::NetIOCounters>> netIO =
      failure<std::vector<sysinfo::NetIOCounters>>(Error("net counters unavailable"));
  Result<std::vector<sysinfo::InterfaceAddrs>> ifaces =
      failure<std::vector<sysinfo::InterfaceAddrs>>(Error("interfaces unavailable"));
  Result<std::vector<sysinfo::TemperatureSensor>> temps =
      failure<std::vector<sysinfo::TemperatureSensor>>(Error("sensors unavailable"));
  Result<std::vector<sysinfo::ProcessUsage>> topProcs =
      failure<std::vector<sysinfo::ProcessUsage>>(Error("process list unavailable"));
  Result<sysinfo::MachineDescription> machine =
      failure<sysinfo::MachineDescription>(Error("not available on this platform"));
  Result<sysinfo::MemoryStall> stall = failure<sysinfo::MemoryStall>(Error("not available on this platform"));
  Result<sysinfo::DefaultRoutes> routes = failure<sysinfo::DefaultRoutes>(Error("not available on this platform"));
  Result<std::vector<sysinfo::PowerSupplyFiles>> powerSupplies =
      failure<std::vector<sysinfo::PowerSupplyFiles>>(Error("not available on this platform"));
  Result<std::vector<std::string>> batteryTemps =
      failure<std::vector<std::string>>(Error("not available on this platform"));
  std::map<std::string, Result<bool>> externalDisks;  // by device; a device not listed is refused
  std::vector<std::string> externalDisksAsked;        // every device externalDisk was asked about
  // What topProcesses leaves as the previous sample, and the previous sample each call found.
  sysinfo::ProcessSample nextProcSample;
  std::vector<sysinfo::ProcessSample> procSamplesSeen;

  Result<sysinfo::HostInfo> hostInfo() override { return locked(host); }
  Result<sysinfo::HostInfo> hostInfoWithoutProcessCount() override {
    Result<sysinfo::HostInfo> h = locked(host);
    h.value.procs = 0;
    return h;
  }
  Result<int> cpuCount(bool logical) override { return locked(logical ? logicalCount : physicalCount); }
  Result<std::vector<double>> cpuPercent(std::chrono::milliseconds, bool) override { return locked(cpuPercents); }
  Result<std::vector<sysinfo::CPUModeTimes>> cpuTimes() override { return locked(cpuModeTimes); }
  Result<sysinfo::LoadAvg> loadAvg() override { return locked(load); }
  Result<sysinfo::OwnProcess> ownProcess() override { return locked(own); }
  Result<sysinfo::VirtualMemory> virtualMemory() override { return locked(vm); }
  Result<sysinfo::SwapMemory> swapMemory() override { return locked(swap); }
  Result<std::vector<sysinfo::Partition>> partitions(bool) override { return locked(parts); }
  Result<sysinfo::DiskUsage> usage(const std::string& mountpoint) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = usages.find(mountpoint);
    if (it == usages.end()) return failure<sysinfo::DiskUsage>(Error("no such file or directory"));
    return it->second;
  }
  Result<std::map<std::string, sysinfo::DiskIOCounters>> diskIOCounters() override { return locked(diskIO); }
  Result<std::vector<sysinfo::NetIOCounters>> netIOCounters(bool) override { return locked(netIO); }
  Result<std::vector<sysinfo::InterfaceAddrs>> interfaces() override { return locked(ifaces); }
  Result<std::vector<sysinfo::TemperatureSensor>> temperatures() override { return locked(temps); }
  Result<sysinfo::MachineDescription> machineDescription() override { return locked(machine); }
  Result<sysinfo::MemoryStall> memoryStall() override { return locked(stall); }
  Result<sysinfo::DefaultRoutes> defaultRoutes() override { return locked(routes); }
  Result<std::vector<sysinfo::PowerSupplyFiles>> batteries() override { return locked(powerSupplies); }
  Result<std::vector<std::string>> batteryTemperatures() override { return locked(batteryTemps); }
  Result<bool> externalDisk(const std::string& device) override {
    std::lock_guard<std::mutex> lock(mu_);
    externalDisksAsked.push_back(device);
    auto it = externalDisks.find(device);
    if (it == externalDisks.end()) return failure<bool>(Error("not available on this platform"));
    return it->second;
  }
  Result<std::vector<sysinfo::ProcessUsage>> topProcesses(sysinfo::ProcessSample& previous, std::size_t) override {
    std::lock_guard<std::mutex> lock(mu_);
    procSamplesSeen.push_back(previous);
    previous = nextProcSample;
    return topProcs;
  }

 private:
  template <class T>
  T locked(const T& v) {
    std::lock_guard<std::mutex> lock(mu_);
    return v;
  }
  std::mutex mu_;
};

}  // namespace dorvik::testing
