// The snapshot's figures as Prometheus families, in the order of the README's table. Each
// family says here when a figure counts as read; what is not read has no series.
#include "encode/prometheus_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "encode/exposition.hpp"
#include "platform/clock.hpp"
#include "platform/text.hpp"
#include "records/placeholders.hpp"

namespace dorvik {
namespace {

using exposition::Label;
using exposition::Writer;

constexpr std::string_view kGauge = "gauge";
constexpr std::string_view kCounter = "counter";

// The writer prints a NaN or an infinity as a value, so callers ask here first and leave the
// series out instead.
bool finite(double v) { return std::isfinite(v); }

// A percentage (0 to 100) as a ratio (0 to 1).
double ratio(double percent) { return percent / 100.0; }

// "4:32", as the power tool prints the time left, in seconds (16320); nothing for any other text.
std::optional<std::uint64_t> timeLeftSeconds(std::string_view text) {
  const std::string_view t = text::trim(text);
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view minutesText = t.substr(colon + 1);
  // Exactly two characters must follow the first colon, so "4:5" is refused, and so is "1:02:03",
  // whose rest "02:03" is five characters long.
  if (minutesText.size() != 2) return std::nullopt;
  const std::optional<std::uint64_t> hours = text::parseU64(t.substr(0, colon));
  const std::optional<std::uint64_t> minutes = text::parseU64(minutesText);
  // The cap on hours keeps the sum far from overflow: 1000000 * 3600 is 3.6 billion, while an
  // unbounded hour count could wrap around in 64 bits and come out as a plausible small number.
  if (!hours || !minutes || *minutes >= 60 || *hours > 1000000) return std::nullopt;
  return *hours * 3600 + *minutes * 60;
}

// "62%", as the Bluetooth report gives a device's level, as a ratio; nothing for any other text
// (a line such as "Right Battery Level: 70%" names one of several batteries).
std::optional<double> percentRatio(std::string_view text) {
  std::string_view t = text::trim(text);
  // The percent sign alone does not decide: "Right Battery Level: 70%" passes this test and is
  // refused further down, because what is left of it is not a number.
  if (!t.ends_with('%')) return std::nullopt;
  t.remove_suffix(1);
  const std::optional<double> v = text::parseReal(t);
  // Both ends count as levels, so "0%" gives 0 and "100%" gives 1; "62%" becomes 62 and then 0.62.
  if (!v || *v < 0 || *v > 100) return std::nullopt;
  return ratio(*v);
}

// Collects one text member of each item, given as a pointer to member, and makes the values clean
// and distinct. The result has the length and order of `items`, so callers use one index for both.
// It owns its strings; the views gathered here are needed only until the call returns.
template <class T, class Field>
std::vector<std::string> uniqueNames(const std::vector<T>& items, Field field) {
  std::vector<std::string_view> raw;
  raw.reserve(items.size());
  for (const T& item : items) raw.push_back(item.*field);
  return exposition::uniqueLabelValues(raw);
}

void encodeHost(Writer& w, const MetricsSnapshot& s) {
  const HardwareInfo& hw = s.Hardware;
  w.family("dorvik_hardware_info", kGauge, "The machine's model, chip and operating system version (value 1).");
  // One known text is enough for the series, as the writer drops the labels whose value is empty:
  // with only the model read, the sample carries the model label alone.
  if (!hw.Model.empty() || !hw.CPUModel.empty() || !hw.OSVersion.empty()) {
    // The explicit type picks the signed overload of sample; a plain 1 is an int, which converts
    // equally well to all three number types, and the call would be ambiguous.
    w.sample({{"model", hw.Model}, {"chip", hw.CPUModel}, {"os_version", hw.OSVersion}}, std::int64_t{1});
  }

  // Trimmed before the test below, so that a platform of nothing but spaces counts as empty and
  // does not bring forth a series by itself.
  const std::string_view platform = text::trim(s.Platform);
  w.family("dorvik_host_info", kGauge, "The host name and the operating system's platform name and version (value 1).");
  if (!s.Host.empty() || !platform.empty()) w.sample({{"hostname", s.Host}, {"platform", platform}}, std::int64_t{1});

  w.family("dorvik_health_score", kGauge, "The health score, 0 to 100, from CPU, memory, disk and temperature.");
  // The score has no guard, so this family has a sample in every exposition, and a score of 0 is
  // written like any other.
  w.sample(s.HealthScore);
}

void encodeCPU(Writer& w, const CPUStatus& cpu) {
  // A CPU probe that failed leaves no per-CPU list; then none of its figures was read.
  const bool read = !cpu.PerCore.empty();
  double sum = 0;
  for (double v : cpu.PerCore) sum += v;
  // The mean of the CPUs: an estimate's total is a sum of process shares, its list the even split.
  const double busy = read ? ratio(sum / static_cast<double>(cpu.PerCore.size())) : 0;

  w.family("dorvik_cpu_usage_ratio", kGauge, "Busy share of all logical CPUs together, 0 to 1.");
  if (read && finite(busy)) w.sample(busy);

  w.family("dorvik_cpu_core_usage_ratio", kGauge, "Busy share of each logical CPU, 0 to 1, where measured per CPU.");
  // An estimated list is an even split of one total, so its entries say nothing about single CPUs;
  // the total above is still written from it.
  if (!cpu.PerCoreEstimated) {
    for (std::size_t i = 0; i < cpu.PerCore.size(); ++i) {
      if (!finite(cpu.PerCore[i])) continue;
      // The label is the place in the list, counting the entries skipped above: with a NaN at
      // place 1 the series are "0" and "2", and no CPU takes over the number of another.
      const std::string index = std::to_string(i);
      w.sample({{"cpu", index}}, ratio(cpu.PerCore[i]));
    }
  }

  const std::pair<std::string_view, double> loads[] = {
      {"dorvik_cpu_load1", cpu.Load1}, {"dorvik_cpu_load5", cpu.Load5}, {"dorvik_cpu_load15", cpu.Load15}};
  // Matched to `loads` by index, and the loop below has its bound of 3 written out, so another
  // load average needs a change in all three places.
  const std::string_view loadHelp[] = {"The 1-minute load average.", "The 5-minute load average.",
                                       "The 15-minute load average."};
  for (std::size_t i = 0; i < 3; ++i) {
    w.family(loads[i].first, kGauge, loadHelp[i]);
    // A load of 0 is a true figure on an idle machine, so the success of the CPU probe decides
    // here and not the value itself.
    if (read && finite(loads[i].second)) w.sample(loads[i].second);
  }

  w.family("dorvik_cpu_cores", kGauge, "Performance and efficiency cores, where the chip reports its core kinds.");
  // A count of 0 gives no series, so a chip that reports one kind of core shows that kind alone.
  if (cpu.PCoreCount > 0) w.sample({{"kind", "performance"}}, cpu.PCoreCount);
  if (cpu.ECoreCount > 0) w.sample({{"kind", "efficiency"}}, cpu.ECoreCount);

  w.family("dorvik_cpu_physical_cores", kGauge, "Physical CPU cores.");
  // A running machine has at least one core, so here a 0 can only mean that the count was not
  // read. The same holds for the logical CPUs below.
  if (cpu.CoreCount > 0) w.sample(cpu.CoreCount);
  w.family("dorvik_cpu_logical_cpus", kGauge, "Logical CPUs.");
  if (cpu.LogicalCPU > 0) w.sample(cpu.LogicalCPU);
}

// Mode by mode, as node_exporter names them, so that its usual queries carry over.
void encodeCPUTimes(Writer& w, const std::vector<CPUTimes>& cpus) {
  w.family("dorvik_cpu_seconds_total", kCounter, "Seconds each logical CPU spent in each mode since boot.");
  // The element type follows the record's field, so the search compares like with like if that
  // field ever changes its type.
  std::vector<decltype(CPUTimes::CPU)> seen;
  for (const CPUTimes& t : cpus) {
    // A CPU listed twice (a garbled stat file) keeps its first times: a repeated series would
    // make Prometheus refuse the whole scrape.
    if (std::find(seen.begin(), seen.end(), t.CPU) != seen.end()) continue;
    seen.push_back(t.CPU);
    const std::string cpu = std::to_string(t.CPU);
    const std::pair<std::string_view, double> modes[] = {
        {"idle", t.Idle},       {"iowait", t.IOWait}, {"irq", t.IRQ},       {"nice", t.Nice},
        {"softirq", t.SoftIRQ}, {"steal", t.Steal},   {"system", t.System}, {"user", t.User}};
    for (const auto& [mode, seconds] : modes) {
      const bool kernelMode = mode == "iowait" || mode == "irq" || mode == "softirq" || mode == "steal";
      // Without KernelModes the four modes named above have no series, rather than zeros that look
      // measured: such a CPU has up to four series (idle, nice, system, user) instead of up to
      // eight.
      if ((kernelMode && !t.KernelModes) || !finite(seconds)) continue;
      w.sample({{"cpu", cpu}, {"mode", mode}}, seconds);
    }
  }
}

void encodeMemory(Writer& w, const MemoryStatus& m) {
  // A memory probe that failed leaves the installed memory 0.
  const bool read = m.Total > 0;
  w.family("dorvik_memory_used_bytes", kGauge,
           "Physical memory in use, bytes: MemTotal less MemAvailable on Linux; on a Mac all but the free and "
           "inactive pages.");
  if (read) w.sample(m.Used);
  w.family("dorvik_memory_total_bytes", kGauge,
           "Physical memory, bytes: MemTotal on Linux (what the kernel manages), the installed memory on a Mac.");
  if (read) w.sample(m.Total);
  w.family("dorvik_memory_swap_used_bytes", kGauge, "Swap in use, bytes.");
  // Guarded by the installed memory and not by the swap size: a machine without swap has a true 0
  // here, which is written.
  if (read) w.sample(m.SwapUsed);
  w.family("dorvik_memory_swap_total_bytes", kGauge, "Swap size, bytes.");
  if (read) w.sample(m.SwapTotal);

  w.family("dorvik_memory_pressure", kGauge,
           "The kernel's memory-pressure level: 1 for the current level, 0 for the others.");
  const std::string_view levels[] = {"normal", "warn", "critical"};
  bool known = false;
  // A first pass only looks for a match. Writing the set straight away would turn an empty or
  // unfamiliar level into three zeros, a state set with no state. With "warn" the second pass
  // gives normal 0, warn 1 and critical 0.
  for (std::string_view level : levels) known = known || m.Pressure == level;
  if (known) {
    for (std::string_view level : levels) w.sample({{"level", level}}, std::int64_t{m.Pressure == level ? 1 : 0});
  }
}

void encodeDisks(Writer& w, const MetricsSnapshot& s) {
  // Worked out once and used by all four families of shown disks, so that a disk has the same
  // mount label, suffix included, in each and their series can be joined on it.
  const std::vector<std::string> mounts = uniqueNames(s.Disks, &DiskStatus::Mount);
  w.family("dorvik_disk_info", kGauge,
           "Each disk shown (the three largest): its device, file-system type and location (value 1).");
  for (std::size_t i = 0; i < s.Disks.size(); ++i) {
    const DiskStatus& d = s.Disks[i];
    // The mount label alone keeps the series apart, which is why the device and type go in without
    // being made unique.
    w.sample({{"mount", mounts[i]},
              {"device", d.Device},
              {"fstype", d.Fstype},
              {"location", d.External ? "external" : "internal"}},
             std::int64_t{1});
  }
  w.family("dorvik_disk_size_bytes", kGauge, "Size of each disk shown, bytes.");
  for (std::size_t i = 0; i < s.Disks.size(); ++i) w.sample({{"mount", mounts[i]}}, s.Disks[i].Total);
  w.family("dorvik_disk_used_bytes", kGauge, "Bytes used on each disk shown.");
  for (std::size_t i = 0; i < s.Disks.size(); ++i) w.sample({{"mount", mounts[i]}}, s.Disks[i].Used);
  w.family("dorvik_disk_used_ratio", kGauge,
           "Used share of each disk shown, 0 to 1: used over used plus what ordinary users may still fill.");
  for (std::size_t i = 0; i < s.Disks.size(); ++i) {
    if (finite(s.Disks[i].UsedPercent)) w.sample({{"mount", mounts[i]}}, ratio(s.Disks[i].UsedPercent));
  }

  // Per whole disk, as node_exporter names them: a disk that goes away takes only its own
  // series with it, never a drop in a sum that reads as a burst of I/O.
  const std::vector<DiskTotals>& io = s.Counters.Disks;
  const std::vector<std::string> devices = uniqueNames(io, &DiskTotals::Name);
  // One row of the table below. Exactly one of the two member pointers must be set: the loop tests
  // `count` and, when it is null, goes through `seconds` without a further test.
  struct Counter {
    std::string_view name, help;
    std::uint64_t DiskTotals::* count;
    double DiskTotals::* seconds;
  };
  const Counter counters[] = {
      {"dorvik_disk_read_bytes_total", "Bytes read from each whole disk since boot.", &DiskTotals::ReadBytes, nullptr},
      {"dorvik_disk_written_bytes_total", "Bytes written to each whole disk since boot.", &DiskTotals::WriteBytes,
       nullptr},
      {"dorvik_disk_reads_completed_total", "Reads completed by each whole disk since boot.", &DiskTotals::Reads,
       nullptr},
      {"dorvik_disk_writes_completed_total", "Writes completed by each whole disk since boot.", &DiskTotals::Writes,
       nullptr},
      {"dorvik_disk_read_time_seconds_total",
       "Seconds the reads of each whole disk took since boot, summed over reads in flight together.", nullptr,
       &DiskTotals::ReadSeconds},
      {"dorvik_disk_write_time_seconds_total",
       "Seconds the writes of each whole disk took since boot, summed over writes in flight together.", nullptr,
       &DiskTotals::WriteSeconds},
  };
  // Families are the outer loop and disks the inner one, because the format wants all samples of a
  // family in one group under its header.
  for (const Counter& c : counters) {
    w.family(c.name, kCounter, c.help);
    for (std::size_t i = 0; i < io.size(); ++i) {
      if (c.count) {
        // Integer counters go to the unsigned overload and are printed digit for digit; as a
        // double, 9007199254740993 would come out as 9007199254740992.
        w.sample({{"device", devices[i]}}, io[i].*c.count);
      } else if (finite(io[i].*c.seconds)) {
        w.sample({{"device", devices[i]}}, io[i].*c.seconds);
      }
    }
  }
  w.family("dorvik_disk_io_time_seconds_total", kCounter,
           "Seconds each whole disk had a request in flight since boot, where the kernel counts it (Linux).");
  for (std::size_t i = 0; i < io.size(); ++i) {
    // The flag tells a disk that was never busy, whose 0 is written, from one whose busy time the
    // system does not count.
    if (io[i].BusyKnown && finite(io[i].BusySeconds)) w.sample({{"device", devices[i]}}, io[i].BusySeconds);
  }
}

void encodeNetwork(Writer& w, const MetricsSnapshot& s) {
  // Every interface, as node_exporter names them (the label is `device`).
  const std::vector<InterfaceTotals>& ifs = s.Counters.Network;
  // From the full list of interfaces. The busiest ones further down are another list with other
  // indexes, so the two sets of names must not be mixed.
  const std::vector<std::string> names = uniqueNames(ifs, &InterfaceTotals::Name);
  // The order here must be that of `values` in the loop below, since one index picks the name from
  // this table and the figure from that array. A row moved in one place alone would publish
  // figures under the wrong name.
  const std::pair<std::string_view, std::string_view> families[] = {
      {"dorvik_network_receive_bytes_total", "Bytes received on each network interface since it came up."},
      {"dorvik_network_transmit_bytes_total", "Bytes sent on each network interface since it came up."},
      {"dorvik_network_receive_packets_total", "Packets received on each network interface since it came up."},
      {"dorvik_network_transmit_packets_total", "Packets sent on each network interface since it came up."},
      {"dorvik_network_receive_errs_total", "Receive errors on each network interface since it came up."},
      {"dorvik_network_transmit_errs_total", "Transmit errors on each network interface since it came up."},
      {"dorvik_network_receive_drop_total", "Received packets dropped on each network interface since it came up."},
      {"dorvik_network_transmit_drop_total",
       "Packets to send dropped on each network interface since it came up, where the kernel counts them (Linux)."}};
  for (std::size_t f = 0; f < std::size(families); ++f) {
    w.family(families[f].first, kCounter, families[f].second);
    for (std::size_t i = 0; i < ifs.size(); ++i) {
      const InterfaceTotals& c = ifs[i];
      const std::uint64_t values[] = {c.BytesRecv,  c.BytesSent,  c.PacketsRecv, c.PacketsSent,
                                      c.ErrorsRecv, c.ErrorsSent, c.DropsRecv,   c.DropsSent};
      // Applies to the last family by position: the row for dropped outgoing packets has to stay
      // at the end of the table, or this test would hide another counter.
      if (f == std::size(families) - 1 && !c.DropsSentKnown) continue;
      w.sample({{"device", names[i]}}, values[f]);
    }
  }

  const std::vector<std::string> busiest = uniqueNames(s.Network, &NetworkStatus::Name);
  w.family("dorvik_network_address_info", kGauge,
           "The IPv4 address of each of the busiest interfaces that has one (value 1).");
  for (std::size_t i = 0; i < s.Network.size(); ++i) {
    // Interfaces without an address are skipped only now, after the names were made unique, so a
    // suffix depends on the whole list and not on which interfaces have an address at the moment.
    if (!s.Network[i].IP.empty()) w.sample({{"interface", busiest[i]}, {"address", s.Network[i].IP}}, std::int64_t{1});
  }

  w.family("dorvik_proxy_info", kGauge, "The proxy in use, where one is set: its kind and host (value 1).");
  // An enabled proxy with an empty type or host still has its series, without the label concerned.
  if (s.Proxy.Enabled) w.sample({{"type", s.Proxy.Type}, {"host", s.Proxy.Host}}, std::int64_t{1});
}

void encodeBatteries(Writer& w, const std::vector<BatteryStatus>& batteries) {
  // Batteries are told apart by their place in the list, "0", "1" and so on. The strings are built
  // once and outlive every sample below, as a Label holds only views.
  std::vector<std::string> index;
  index.reserve(batteries.size());
  for (std::size_t i = 0; i < batteries.size(); ++i) index.push_back(std::to_string(i));

  w.family("dorvik_battery_charge_ratio", kGauge, "Charge level of each battery, 0 to 1.");
  for (std::size_t i = 0; i < batteries.size(); ++i) {
    // A charge of 0 is a reading and is written, unlike the cycle count below, where 0 stands for
    // a figure that was not given.
    if (finite(batteries[i].Percent)) w.sample({{"battery", index[i]}}, ratio(batteries[i].Percent));
  }
  w.family("dorvik_battery_cycles", kGauge, "Charge cycles of each battery, where the power report gives them.");
  for (std::size_t i = 0; i < batteries.size(); ++i) {
    if (batteries[i].CycleCount > 0) w.sample({{"battery", index[i]}}, batteries[i].CycleCount);
  }
  w.family("dorvik_battery_time_left_seconds", kGauge,
           "Time left of each battery as the power tool estimates it, where it gives one.");
  for (std::size_t i = 0; i < batteries.size(); ++i) {
    // The test is on whether there is a time, not on its size, so a time left of zero seconds is
    // still written.
    if (auto left = timeLeftSeconds(batteries[i].TimeLeft)) w.sample({{"battery", index[i]}}, *left);
  }
  w.family("dorvik_battery_info", kGauge,
           "Each battery's charging state and condition in the system's own words (value 1).");
  for (std::size_t i = 0; i < batteries.size(); ++i) {
    // Written for each battery without a condition: with both texts empty the battery label
    // remains, and the series still shows that the battery exists.
    w.sample({{"battery", index[i]}, {"status", batteries[i].Status}, {"health", batteries[i].Health}},
             std::int64_t{1});
  }
}

void encodeGPU(Writer& w, const std::vector<GPUStatus>& gpus) {
  const std::vector<std::string> names = uniqueNames(gpus, &GPUStatus::Name);
  w.family("dorvik_gpu_cores", kGauge, "GPU cores of each GPU, where known.");
  for (std::size_t i = 0; i < gpus.size(); ++i) {
    if (gpus[i].CoreCount > 0) w.sample({{"gpu", names[i]}}, gpus[i].CoreCount);
  }
  w.family("dorvik_gpu_usage_ratio", kGauge,
           "Busy share of each GPU, 0 to 1, where it could be read (on a Mac, as root).");
  for (std::size_t i = 0; i < gpus.size(); ++i) {
    // Three kinds of missing figure are kept out: a number that is not finite, the negative value
    // that marks a usage not read, and a placeholder record. A usage of exactly 0 passes the first
    // two tests, so an idle GPU is not mistaken for an unread one by its value.
    if (finite(gpus[i].Usage) && gpus[i].Usage >= 0 && !isGPUUsagePlaceholder(gpus[i]))
      w.sample({{"gpu", names[i]}}, ratio(gpus[i].Usage));
  }
}

void encodeThermal(Writer& w, const MetricsSnapshot& s) {
  w.family("dorvik_cpu_temperature_celsius", kGauge,
           "The temperature the power card shows, where read: the battery's (its gauge on a Mac, the power supply "
           "class on Linux), else on a Mac an estimate from the CPU's thermal level.");
  // Here 0 means that no temperature was read. The sensors below are treated differently: any
  // finite reading is written, zero and negative ones too.
  if (finite(s.Thermal.CPUTemp) && s.Thermal.CPUTemp > 0) w.sample(s.Thermal.CPUTemp);
  w.family("dorvik_fan_speed_rpm", kGauge, "Fan speed in revolutions per minute, where the power report gives one.");
  if (s.Thermal.FanSpeed > 0) w.sample(s.Thermal.FanSpeed);

  // Filled in step with `labels`, so one index serves both and `names` as well. The pointers go
  // into the snapshot's own list, which stays unchanged during the call.
  std::vector<const SensorReading*> celsius;
  std::vector<std::string_view> labels;
  for (const SensorReading& r : s.Sensors) {
    // Filtered before the names are made unique, so a sensor with another unit does not push a
    // temperature sensor of the same label to " (2)".
    if (r.Unit != "°C" || !finite(r.Value)) continue;
    celsius.push_back(&r);
    labels.push_back(r.Label);
  }
  const std::vector<std::string> names = exposition::uniqueLabelValues(labels);
  w.family("dorvik_temperature_celsius", kGauge, "Each temperature sensor's reading.");
  for (std::size_t i = 0; i < celsius.size(); ++i) w.sample({{"sensor", names[i]}}, celsius[i]->Value);
}

// The busiest processes by name alone: a series per name stays as the order among them
// changes, and processes of one name (a browser's helpers) are summed into it.
void encodeProcesses(Writer& w, const MetricsSnapshot& s) {
  // The two flags tell a sum of 0 from a sum to which no process added a figure; the latter gets
  // no series.
  struct ByName {
    std::string name;  // cleaned
    double cpu = 0, memory = 0;
    bool cpuRead = false, memoryRead = false;
  };
  // A list searched in order rather than a map, so the samples keep the order in which the names
  // first appear among the busiest processes.
  std::vector<ByName> names;
  for (const ProcessInfo& p : s.TopProcesses) {
    // Cleaned before the comparison: two raw names that differ only in bytes replaced by U+FFFD
    // would otherwise stay apart here and then be written as the same series twice.
    std::string name = exposition::cleanLabelValue(p.Name);
    auto it = std::find_if(names.begin(), names.end(), [&](const ByName& n) { return n.name == name; });
    if (it == names.end()) it = names.insert(names.end(), ByName{std::move(name)});
    // A figure that is not finite is passed over, so it cannot spoil the sum: helpers at 30, 45
    // and NaN give 75, written as 0.75.
    if (finite(p.CPU)) it->cpu += p.CPU, it->cpuRead = true;
    if (finite(p.Memory)) it->memory += p.Memory, it->memoryRead = true;
  }
  w.family("dorvik_top_process_cpu_ratio", kGauge,
           "CPU share of the busiest processes, those of one name together, 1 being one full CPU, so it can pass 1.");
  for (const ByName& n : names) {
    if (n.cpuRead) w.sample({{"name", n.name}}, ratio(n.cpu));
  }
  w.family("dorvik_top_process_memory_ratio", kGauge,
           "Share of physical memory of the busiest processes, those of one name together, 0 to 1.");
  for (const ByName& n : names) {
    if (n.memoryRead) w.sample({{"name", n.name}}, ratio(n.memory));
  }
  w.family("dorvik_processes", kGauge, "Processes on the machine.");
  if (s.Procs > 0) w.sample(s.Procs);
}

void encodeBluetooth(Writer& w, const std::vector<BluetoothDevice>& devices) {
  // A placeholder list names no real device, so both families are then begun without a sample and
  // leave no line.
  const bool none = isBluetoothPlaceholder(devices);
  const std::vector<std::string> names = uniqueNames(devices, &BluetoothDevice::Name);
  w.family("dorvik_bluetooth_device_connected", kGauge, "Each paired Bluetooth device: 1 when connected, 0 when not.");
  if (!none) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      // An unconnected device is written as 0 rather than left out, because here the 0 is the
      // information.
      w.sample({{"name", names[i]}}, std::int64_t{devices[i].Connected ? 1 : 0});
    }
  }
  w.family("dorvik_bluetooth_device_battery_ratio", kGauge,
           "Battery level of each Bluetooth device that reports a single one, 0 to 1.");
  if (!none) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      // A text that names one of several batteries gives nothing here, so such a device appears in
      // the family above but not in this one.
      if (auto level = percentRatio(devices[i].Battery)) w.sample({{"name", names[i]}}, *level);
    }
  }
}

// Each probe task of the cycle that ran: whether it read its figures, and how long it took. A
// failed probe's figures have no series; this says which probe failed.
void encodeProbes(Writer& w, const std::vector<ProbeStatus>& probes) {
  w.family("dorvik_probe_success", kGauge,
           "Whether each probe of the collection cycle read its figures: 1 when it did, 0 when it failed.");
  // The probe name goes in without the suffixes other lists get, so the list must hold each name
  // once for the series to differ.
  for (const ProbeStatus& p : probes) w.sample({{"probe", p.Probe}}, std::int64_t{p.Success ? 1 : 0});
  w.family("dorvik_probe_duration_seconds", kGauge, "How long each probe of the collection cycle took.");
  for (const ProbeStatus& p : probes) {
    // The conversion to floating-point seconds keeps fractions: a probe of 250 ms gives 0.25.
    w.sample({{"probe", p.Probe}}, std::chrono::duration<double>(p.Duration).count());
  }
}

void encodeCycle(Writer& w, const MetricsSnapshot& s, double collectSeconds) {
  w.family("dorvik_collect_timestamp_seconds", kGauge, "When the collection cycle began, in seconds since 1970.");
  if (s.CollectedAt != kZeroTime) {
    // To the millisecond, as the JSON gives it; one division keeps "….25" exact.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(s.CollectedAt.time_since_epoch());
    // For example 1700000000250 milliseconds become 1700000000.25. The count is far below 2^53, so
    // it turns into a double without loss before the division.
    w.sample(static_cast<double>(ms.count()) / 1000.0);
  }
  w.family("dorvik_collect_duration_seconds", kGauge, "How long the collection cycle took.");
  // A duration of exactly 0 is accepted; a caller without a measurement can pass a negative number
  // or NaN to have no series.
  if (finite(collectSeconds) && collectSeconds >= 0) w.sample(collectSeconds);
}

}  // namespace

// The encoders share nothing but the writer, so their order only sets the order of the text. Each
// family must be begun in one place, as a second start would write its HELP and TYPE lines again.
// The writer keeps views of the family's name and help until its first sample, which string
// literals always satisfy.
std::string encodePrometheus(const MetricsSnapshot& snapshot, double collectSeconds) {
  Writer w;
  encodeHost(w, snapshot);
  encodeCPU(w, snapshot.CPU);
  encodeCPUTimes(w, snapshot.Counters.CPU);
  encodeMemory(w, snapshot.Memory);
  encodeDisks(w, snapshot);
  encodeNetwork(w, snapshot);
  encodeBatteries(w, snapshot.Batteries);
  encodeGPU(w, snapshot.GPU);
  encodeThermal(w, snapshot);
  encodeProcesses(w, snapshot);
  encodeBluetooth(w, snapshot.Bluetooth);
  encodeProbes(w, snapshot.Probes);
  encodeCycle(w, snapshot, collectSeconds);
  return w.take();
}

}  // namespace dorvik
