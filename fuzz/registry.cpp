// The table of fuzz targets. fuzz/CMakeLists.txt reads the names from the lines below, one
// program per entry, so a target added here is built without touching the build files.
#include "targets.hpp"

namespace dorvik::fuzz {

const std::vector<Target>& allTargets() {
  static const std::vector<Target> targets{
      {"cpu_ps", cpuPs},
      {"cpu_uptime", cpuUptime},
      {"cpu_topology", cpuTopology},
      {"memory_pressure", memoryPressure},
      {"disk_diskutil", diskDiskutil},
      {"disk_base_device", diskBaseDevice},
      {"process_top", processTop},
      {"battery_pmset", batteryPmset},
      {"battery_power_report", batteryPowerReport},
      {"battery_label", batteryLabel},
      {"battery_power_supply", batteryPowerSupply},
      {"gpu_displays_json", gpuDisplaysJson},
      {"gpu_residency", gpuResidency},
      {"gpu_nvidia_smi", gpuNvidiaSmi},
      {"bluetooth_sp", bluetoothSp},
      {"bluetooth_ctl", bluetoothCtl},
      {"proxy_scutil", proxyScutil},
      {"proxy_value", proxyValue},
      {"hardware_summary", hardwareSummary},
      {"linux_proc_stat", linuxProcStat},
      {"linux_meminfo", linuxMeminfo},
      {"linux_mounts", linuxMounts},
      {"linux_diskstats", linuxDiskstats},
      {"linux_net_dev", linuxNetDev},
      {"linux_cpuinfo", linuxCpuinfo},
      {"linux_loadavg", linuxLoadavg},
      {"linux_uptime", linuxUptime},
      {"linux_pid_stat", linuxPidStat},
      {"linux_os_release", linuxOsRelease},
      {"linux_hwmon", linuxHwmon},
      {"linux_machine", linuxMachine},
      {"linux_pressure", linuxPressure},
      {"linux_routes", linuxRoutes},
      {"linux_numbers", linuxNumbers},
      {"darwin_route", darwinRoute},
      {"darwin_swap", darwinSwap},
      {"darwin_host", darwinHost},
      {"darwin_addrs", darwinAddrs},
      {"darwin_cpu", darwinCpu},
      {"darwin_disk", darwinDisk},
      {"prometheus_text", prometheusText},
      {"term_width", termWidth},
      {"term_sanitize", termSanitize},
      {"term_style", termStyle},
      {"term_join", termJoin},
      {"tui_keys", tuiKeys},
  };
  return targets;
}

const Target* findTarget(std::string_view name) {
  for (const Target& t : allTargets()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace dorvik::fuzz
