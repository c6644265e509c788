// The snapshot as Prometheus text: the exact lines of each family, no series for a figure that
// was not read, label values that cannot break the format, and a text Prometheus can read.
#include "encode/prometheus_text.hpp"
#include "encode/exporter_text.hpp"

#include "encode/exposition.hpp"
#include "platform/clock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/exposition_parser.hpp"

namespace dorvik {
namespace {

using ::testing::ElementsAreArray;
using testing::parseExposition;

// Checks the text that encodePrometheus and encodeExporterStatus produce, at two levels. samplesOf
// picks one family's lines out of the text for exact comparison, and parseExposition reads the
// whole text back to show that it is still well formed. Most snapshot tests start from macBook(),
// a snapshot with every probe's figures filled in, and change the few fields they are about. The
// expected lines in EachFamilyOfAFullSnapshot therefore depend on macBook(), and a changed figure
// there has to be changed in the tables below as well.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity serves both as a sensor reading that must give no series and as a value that
// formatValue must still be able to write.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The sample lines of one family, in order.
std::vector<std::string> samplesOf(const std::string& text, std::string_view family) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // On a last line without a newline, end is npos and the count is huge; substr cuts it to what
    // is left, and the next line then ends the loop.
    const std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    // The character after the name has to be a brace or a space, or asking for dorvik_cpu_load1
    // would also return the dorvik_cpu_load15 line. HELP and TYPE lines start with "#", so they do
    // not match either.
    if (line.starts_with(std::string(family) + "{") || line.starts_with(std::string(family) + " ")) {
      out.push_back(line);
    }
  }
  return out;
}

// A MacBook as the fake tools describe it, every figure read.
MetricsSnapshot macBook() {
  MetricsSnapshot s;
  // The quarter second shows that the timestamp keeps its fraction: the expected sample is
  // 1797810001.25.
  s.CollectedAt = TimePoint{} + std::chrono::seconds{1797810001} + std::chrono::milliseconds{250};
  s.Host = "studio.local";
  s.Platform = "darwin 14.5";
  s.Procs = 612;
  s.Hardware = {"MacBook Pro", "Apple M2 Pro", "32.0 GB", "994.7 GB", "macOS 14.5"};
  s.HealthScore = 87;
  // Equal to the mean of the two PerCore values, (25 + 50) / 2 = 37.5, so this snapshot cannot
  // show which of the two the usage ratio is taken from. ReadingsOfZeroAreSeries and the estimated
  // CPU test tell them apart.
  s.CPU.Usage = 37.5;
  s.CPU.PerCore = {25, 50};
  s.CPU.Load1 = 1.5;
  s.CPU.Load5 = 2.25;
  s.CPU.Load15 = 3;
  s.CPU.CoreCount = 12;
  s.CPU.LogicalCPU = 12;
  s.CPU.PCoreCount = 8;
  s.CPU.ECoreCount = 4;
  // Usage is 12.5 percent and the core count 19. The usage becomes the ratio 0.125, and the name
  // becomes the gpu label in both GPU families.
  s.GPU = {{"Apple M2 Pro", 12.5, 0, 0, 19, ""}};
  // In order: used, total, used percent, swap used, swap total, pressure. That is 8 of 32 GiB in
  // use and 1 of 2 GiB of swap.
  s.Memory = {8589934592ULL, 34359738368ULL, 25, 1073741824ULL, 2147483648ULL, "warn"};
  // The percentage is deliberately not used / total, which would be about 25.1 for the first disk.
  // The expected ratio is 0.265, so it has to come from UsedPercent and not from a new division.
  s.Disks = {{"/", "/dev/disk3s1", 250000000000ULL, 994662584320ULL, 26.5, "apfs", false},
             {"/Volumes/T7", "/dev/disk5s1", 7, 8, 87.5, "exfat", true}};
  // A Mac's CPUs count four modes; a Linux kernel's, eight.
  s.Counters.CPU = {{0, 100.5, 0.25, 50, 1000}, {1, 10, 1, 2, 3, 0.5, 0.125, 0.0625, 0.25, true}};
  // The largest 64-bit value shows that counters are printed as integers: a double cannot hold it
  // and would come out rounded.
  s.Counters.Disks = {{"disk0", 18446744073709551615ULL, 2000, 30, 40, 1.5, 2.25},
                      {"sda", 1, 2, 3, 4, 0.5, 0.75, 1.25, true}};
  // The closing flag says whether dropped output is counted. en0 has false, so its 0 gives no
  // transmit drop series, while eth0 has true and gives 9.
  s.Counters.Network = {{"en0", 123456789, 98765, 1000, 900, 1, 2, 3, 0, false},
                        {"eth0", 5, 6, 7, 8, 0, 0, 0, 9, true}};
  // The address gives the info series. The two rates before it have no line in the expected table;
  // the traffic families are fed from Counters.Network.
  s.Network = {{"en0", 0.5, 0.125, "192.168.1.20"}};
  s.Proxy = {true, "HTTP", "proxy.example:8080"};
  // "4:32" is hours and minutes: 4 * 3600 + 32 * 60 = 16320 seconds. The charge of 85 percent
  // becomes 0.85.
  s.Batteries = {{85, "discharging", "4:32", "Normal", 123}};
  s.Thermal = {30.5, 0, 1850, 0};
  s.Sensors = {{"PMU tdie1", 45.25, "°C", ""}, {"gas gauge battery", 31, "°C", ""}};
  // Two forms of battery text: "48%" is a plain level and gives 0.48, while the AirPods line names
  // one side and gives no battery series. Both devices still get a connected series, with 1 and 0.
  s.Bluetooth = {{"Magic Keyboard", true, "48%"}, {"AirPods Pro", false, "Right Battery Level: 70%"}};
  // The two WindowServer entries stand apart on purpose, so that summing has to find a name that
  // is not next to its twin: 150.5 + 4.5 = 155 percent gives 1.55, and 2.5 + 0.5 = 3 percent gives
  // 0.03. The result keeps the place of the first one.
  s.TopProcesses = {{"WindowServer", 150.5, 2.5}, {"kernel_task", 9.5, 0.25}, {"WindowServer", 4.5, 0.5}};
  // One probe that worked and one that failed. The failed one still reports its duration, 2000 ms
  // as 2, next to its success value of 0.
  s.Probes = {{"cpu", true, "", std::chrono::milliseconds(3)},
              {"gpu", false, "nvidia-smi: did not finish within 2 s", std::chrono::milliseconds(2000)}};
  return s;
}

TEST(EncodePrometheus, EachFamilyOfAFullSnapshot) {
  const std::string text = encodePrometheus(macBook(), 0.5);
  struct Case {
    std::string_view family;
    std::vector<std::string> lines;
  };
  // Percentages appear here as ratios from 0 to 1 and durations as seconds, while byte counts and
  // counters pass through unchanged. A new family has to be added to this table, or the loop over
  // the parsed families below fails.
  const std::vector<Case> cases = {
      {"dorvik_hardware_info",
       {R"(dorvik_hardware_info{model="MacBook Pro",chip="Apple M2 Pro",os_version="macOS 14.5"} 1)"}},
      {"dorvik_host_info", {R"(dorvik_host_info{hostname="studio.local",platform="darwin 14.5"} 1)"}},
      {"dorvik_health_score", {"dorvik_health_score 87"}},
      {"dorvik_cpu_usage_ratio", {"dorvik_cpu_usage_ratio 0.375"}},
      {"dorvik_cpu_core_usage_ratio",
       {R"(dorvik_cpu_core_usage_ratio{cpu="0"} 0.25)", R"(dorvik_cpu_core_usage_ratio{cpu="1"} 0.5)"}},
      {"dorvik_cpu_load1", {"dorvik_cpu_load1 1.5"}},
      {"dorvik_cpu_load15", {"dorvik_cpu_load15 3"}},
      {"dorvik_cpu_cores", {R"(dorvik_cpu_cores{kind="performance"} 8)", R"(dorvik_cpu_cores{kind="efficiency"} 4)"}},
      {"dorvik_cpu_physical_cores", {"dorvik_cpu_physical_cores 12"}},
      {"dorvik_cpu_seconds_total",
       {R"(dorvik_cpu_seconds_total{cpu="0",mode="idle"} 1000)",
        R"(dorvik_cpu_seconds_total{cpu="0",mode="nice"} 0.25)",
        R"(dorvik_cpu_seconds_total{cpu="0",mode="system"} 50)",
        R"(dorvik_cpu_seconds_total{cpu="0",mode="user"} 100.5)", R"(dorvik_cpu_seconds_total{cpu="1",mode="idle"} 3)",
        R"(dorvik_cpu_seconds_total{cpu="1",mode="iowait"} 0.5)",
        R"(dorvik_cpu_seconds_total{cpu="1",mode="irq"} 0.125)", R"(dorvik_cpu_seconds_total{cpu="1",mode="nice"} 1)",
        R"(dorvik_cpu_seconds_total{cpu="1",mode="softirq"} 0.0625)",
        R"(dorvik_cpu_seconds_total{cpu="1",mode="steal"} 0.25)",
        R"(dorvik_cpu_seconds_total{cpu="1",mode="system"} 2)", R"(dorvik_cpu_seconds_total{cpu="1",mode="user"} 10)"}},
      {"dorvik_memory_used_bytes", {"dorvik_memory_used_bytes 8589934592"}},
      {"dorvik_memory_total_bytes", {"dorvik_memory_total_bytes 34359738368"}},
      {"dorvik_memory_swap_total_bytes", {"dorvik_memory_swap_total_bytes 2147483648"}},
      {"dorvik_memory_pressure",
       {R"(dorvik_memory_pressure{level="normal"} 0)", R"(dorvik_memory_pressure{level="warn"} 1)",
        R"(dorvik_memory_pressure{level="critical"} 0)"}},
      {"dorvik_disk_info",
       {R"(dorvik_disk_info{mount="/",device="/dev/disk3s1",fstype="apfs",location="internal"} 1)",
        R"(dorvik_disk_info{mount="/Volumes/T7",device="/dev/disk5s1",fstype="exfat",location="external"} 1)"}},
      {"dorvik_disk_size_bytes",
       {R"(dorvik_disk_size_bytes{mount="/"} 994662584320)", R"(dorvik_disk_size_bytes{mount="/Volumes/T7"} 8)"}},
      {"dorvik_disk_used_ratio",
       {R"(dorvik_disk_used_ratio{mount="/"} 0.265)", R"(dorvik_disk_used_ratio{mount="/Volumes/T7"} 0.875)"}},
      // Counters are exact integers, however large.
      {"dorvik_disk_read_bytes_total",
       {R"(dorvik_disk_read_bytes_total{device="disk0"} 18446744073709551615)",
        R"(dorvik_disk_read_bytes_total{device="sda"} 1)"}},
      {"dorvik_disk_written_bytes_total",
       {R"(dorvik_disk_written_bytes_total{device="disk0"} 2000)",
        R"(dorvik_disk_written_bytes_total{device="sda"} 2)"}},
      {"dorvik_disk_reads_completed_total",
       {R"(dorvik_disk_reads_completed_total{device="disk0"} 30)",
        R"(dorvik_disk_reads_completed_total{device="sda"} 3)"}},
      {"dorvik_disk_writes_completed_total",
       {R"(dorvik_disk_writes_completed_total{device="disk0"} 40)",
        R"(dorvik_disk_writes_completed_total{device="sda"} 4)"}},
      {"dorvik_disk_read_time_seconds_total",
       {R"(dorvik_disk_read_time_seconds_total{device="disk0"} 1.5)",
        R"(dorvik_disk_read_time_seconds_total{device="sda"} 0.5)"}},
      {"dorvik_disk_write_time_seconds_total",
       {R"(dorvik_disk_write_time_seconds_total{device="disk0"} 2.25)",
        R"(dorvik_disk_write_time_seconds_total{device="sda"} 0.75)"}},
      // Only where the kernel counts it.
      {"dorvik_disk_io_time_seconds_total", {R"(dorvik_disk_io_time_seconds_total{device="sda"} 1.25)"}},
      {"dorvik_network_receive_bytes_total",
       {R"(dorvik_network_receive_bytes_total{device="en0"} 123456789)",
        R"(dorvik_network_receive_bytes_total{device="eth0"} 5)"}},
      {"dorvik_network_transmit_bytes_total",
       {R"(dorvik_network_transmit_bytes_total{device="en0"} 98765)",
        R"(dorvik_network_transmit_bytes_total{device="eth0"} 6)"}},
      {"dorvik_network_receive_packets_total",
       {R"(dorvik_network_receive_packets_total{device="en0"} 1000)",
        R"(dorvik_network_receive_packets_total{device="eth0"} 7)"}},
      {"dorvik_network_transmit_packets_total",
       {R"(dorvik_network_transmit_packets_total{device="en0"} 900)",
        R"(dorvik_network_transmit_packets_total{device="eth0"} 8)"}},
      {"dorvik_network_receive_errs_total",
       {R"(dorvik_network_receive_errs_total{device="en0"} 1)",
        R"(dorvik_network_receive_errs_total{device="eth0"} 0)"}},
      {"dorvik_network_transmit_errs_total",
       {R"(dorvik_network_transmit_errs_total{device="en0"} 2)",
        R"(dorvik_network_transmit_errs_total{device="eth0"} 0)"}},
      {"dorvik_network_receive_drop_total",
       {R"(dorvik_network_receive_drop_total{device="en0"} 3)",
        R"(dorvik_network_receive_drop_total{device="eth0"} 0)"}},
      // A Mac counts no dropped output.
      {"dorvik_network_transmit_drop_total", {R"(dorvik_network_transmit_drop_total{device="eth0"} 9)"}},
      {"dorvik_network_address_info", {R"(dorvik_network_address_info{interface="en0",address="192.168.1.20"} 1)"}},
      {"dorvik_proxy_info", {R"(dorvik_proxy_info{type="HTTP",host="proxy.example:8080"} 1)"}},
      {"dorvik_battery_charge_ratio", {R"(dorvik_battery_charge_ratio{battery="0"} 0.85)"}},
      {"dorvik_battery_cycles", {R"(dorvik_battery_cycles{battery="0"} 123)"}},
      {"dorvik_battery_time_left_seconds", {R"(dorvik_battery_time_left_seconds{battery="0"} 16320)"}},
      {"dorvik_battery_info", {R"(dorvik_battery_info{battery="0",status="discharging",health="Normal"} 1)"}},
      {"dorvik_gpu_cores", {R"(dorvik_gpu_cores{gpu="Apple M2 Pro"} 19)"}},
      {"dorvik_gpu_usage_ratio", {R"(dorvik_gpu_usage_ratio{gpu="Apple M2 Pro"} 0.125)"}},
      {"dorvik_cpu_temperature_celsius", {"dorvik_cpu_temperature_celsius 30.5"}},
      {"dorvik_fan_speed_rpm", {"dorvik_fan_speed_rpm 1850"}},
      {"dorvik_temperature_celsius",
       {R"(dorvik_temperature_celsius{sensor="PMU tdie1"} 45.25)",
        R"(dorvik_temperature_celsius{sensor="gas gauge battery"} 31)"}},
      // By name alone, those of one name summed.
      {"dorvik_top_process_cpu_ratio",
       {R"(dorvik_top_process_cpu_ratio{name="WindowServer"} 1.55)",
        R"(dorvik_top_process_cpu_ratio{name="kernel_task"} 0.095)"}},
      {"dorvik_top_process_memory_ratio",
       {R"(dorvik_top_process_memory_ratio{name="WindowServer"} 0.03)",
        R"(dorvik_top_process_memory_ratio{name="kernel_task"} 0.0025)"}},
      {"dorvik_processes", {"dorvik_processes 612"}},
      {"dorvik_bluetooth_device_connected",
       {R"(dorvik_bluetooth_device_connected{name="Magic Keyboard"} 1)",
        R"(dorvik_bluetooth_device_connected{name="AirPods Pro"} 0)"}},
      // Only a single level is a device's level; one earbud's line is not.
      {"dorvik_bluetooth_device_battery_ratio",
       {R"(dorvik_bluetooth_device_battery_ratio{name="Magic Keyboard"} 0.48)"}},
      {"dorvik_collect_timestamp_seconds", {"dorvik_collect_timestamp_seconds 1797810001.25"}},
      {"dorvik_collect_duration_seconds", {"dorvik_collect_duration_seconds 0.5"}},
      {"dorvik_probe_success", {R"(dorvik_probe_success{probe="cpu"} 1)", R"(dorvik_probe_success{probe="gpu"} 0)"}},
      {"dorvik_probe_duration_seconds",
       {R"(dorvik_probe_duration_seconds{probe="cpu"} 0.003)", R"(dorvik_probe_duration_seconds{probe="gpu"} 2)"}},
  };
  // The comparison is exact and ordered, so a surplus series in a family fails as well as a
  // missing one.
  for (const Case& c : cases) EXPECT_THAT(samplesOf(text, c.family), ElementsAreArray(c.lines)) << c.family;

  const testing::ParsedExposition parsed = parseExposition(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  // Every family of the text is in the table above, once.
  for (const testing::ExpositionFamily& f : parsed.families) {
    // This is the reverse direction: a family that the encoder writes but nobody listed is
    // reported here. The four names added by hand are accepted by name alone; their values are not
    // compared in this test.
    const bool listed = std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.family == f.name; }) ||
                        f.name == "dorvik_cpu_load5" || f.name == "dorvik_cpu_logical_cpus" ||
                        f.name == "dorvik_memory_swap_used_bytes" || f.name == "dorvik_disk_used_bytes";
    EXPECT_TRUE(listed) << f.name;
  }
}

TEST(EncodePrometheus, HelpAndTypeStandBeforeEachFamily) {
  // Two families are enough here. The ones that would stand between them have no figures and are
  // left out, so the disk counter's HELP line follows directly on the health score sample.
  MetricsSnapshot s;
  s.HealthScore = 100;
  s.Counters.Disks = {{"sda", 1, 2, 3, 4}};
  const std::string text = encodePrometheus(s, 0.25);
  EXPECT_THAT(text,
              ::testing::StartsWith(
                  "# HELP dorvik_health_score The health score, 0 to 100, from CPU, memory, disk and temperature.\n"
                  "# TYPE dorvik_health_score gauge\n"
                  "dorvik_health_score 100\n"
                  "# HELP dorvik_disk_read_bytes_total Bytes read from each whole disk since boot.\n"
                  "# TYPE dorvik_disk_read_bytes_total counter\n"
                  "dorvik_disk_read_bytes_total{device=\"sda\"} 1\n"));
  // The text ends in a newline, which the Prometheus text format requires of its last line.
  EXPECT_THAT(text, ::testing::EndsWith("# HELP dorvik_collect_duration_seconds How long the collection cycle took.\n"
                                        "# TYPE dorvik_collect_duration_seconds gauge\n"
                                        "dorvik_collect_duration_seconds 0.25\n"));
}

// What a probe leaves when it could not read a figure gives no series, never a 0.
TEST(EncodePrometheus, FiguresNotReadHaveNoSeries) {
  // An empty snapshot, as after a cycle in which every probe failed: only the health score,
  // which is always computed, is left.
  EXPECT_EQ(encodePrometheus(MetricsSnapshot{}, kNaN),
            "# HELP dorvik_health_score The health score, 0 to 100, from CPU, memory, disk and temperature.\n"
            "# TYPE dorvik_health_score gauge\n"
            "dorvik_health_score 0\n");

  struct Case {
    const char* what;
    // A plain function pointer is enough, since none of the lambdas in the table captures
    // anything.
    void (*change)(MetricsSnapshot&);
    // A row need not name every family that disappears; the test checks the ones listed and says
    // nothing about others.
    std::vector<std::string_view> gone;  // families with no sample left
    // Passed as the collection time. The default of 1 is a valid duration, so the rows that don't
    // set it test their snapshot change alone.
    double collectSeconds = 1;
  };
  // Each row names one way a figure can be missing, the change that produces it, and the families
  // that must then vanish. The probes mark a gap in different ways, among them -1 for GPU usage, 0
  // for a core count or a fan speed, an empty string, and a placeholder entry such as "No
  // devices". The encoder has to know the right mark for each field.
  const std::vector<Case> cases = {
      {"no GPU usage reading (-1)", [](MetricsSnapshot& s) { s.GPU[0].Usage = -1; }, {"dorvik_gpu_usage_ratio"}},
      {"GPU without a core count", [](MetricsSnapshot& s) { s.GPU[0].CoreCount = 0; }, {"dorvik_gpu_cores"}},
      {"nvidia-smi missing: its stand-in's usage 0 is no reading",
       [](MetricsSnapshot& s) {
         // The usage here is 0, the same number an idle GPU reports, and an idle "Apple M2 Pro"
         // keeps its series in ReadingsOfZeroAreSeries. The number alone therefore cannot decide
         // whether this entry is a reading.
         s.GPU = {{"No GPU metrics available", 0, 0, 0, 0, "Install nvidia-smi or use platform-specific metrics"}};
       },
       {"dorvik_gpu_usage_ratio", "dorvik_gpu_cores"}},
      {"nvidia-smi unreadable",
       [](MetricsSnapshot& s) { s.GPU = {{"GPU read failed", 0, 0, 0, 0, "Verify nvidia-smi availability"}}; },
       {"dorvik_gpu_usage_ratio"}},
      {"no battery",
       [](MetricsSnapshot& s) { s.Batteries.clear(); },
       {"dorvik_battery_charge_ratio", "dorvik_battery_cycles", "dorvik_battery_time_left_seconds",
        "dorvik_battery_info"}},
      {"no cycle count, no estimate",
       [](MetricsSnapshot& s) {
         // A cycle count of 0 is taken as not reported, so a battery that really has no cycles yet
         // gives no series either.
         s.Batteries[0].CycleCount = 0;
         s.Batteries[0].TimeLeft = "";
       },
       {"dorvik_battery_cycles", "dorvik_battery_time_left_seconds"}},
      {"time left that is no time",
       [](MetricsSnapshot& s) { s.Batteries[0].TimeLeft = "(no"; },
       {"dorvik_battery_time_left_seconds"}},
      {"time left with minutes past 59",
       [](MetricsSnapshot& s) { s.Batteries[0].TimeLeft = "1:60"; },
       {"dorvik_battery_time_left_seconds"}},
      {"no power card temperature or fan",
       [](MetricsSnapshot& s) {
         // For both fields 0 means that nothing was read, unlike the sensors and percentages,
         // where a zero can be a real figure.
         s.Thermal.CPUTemp = 0;
         s.Thermal.FanSpeed = 0;
       },
       {"dorvik_cpu_temperature_celsius", "dorvik_fan_speed_rpm"}},
      {"no sensors", [](MetricsSnapshot& s) { s.Sensors.clear(); }, {"dorvik_temperature_celsius"}},
      {"empty pressure level", [](MetricsSnapshot& s) { s.Memory.Pressure = ""; }, {"dorvik_memory_pressure"}},
      {"a pressure level that is none of the three",
       [](MetricsSnapshot& s) { s.Memory.Pressure = "Warn"; },
       {"dorvik_memory_pressure"}},
      {"memory probe failed",
       [](MetricsSnapshot& s) { s.Memory = MemoryStatus{}; },
       {"dorvik_memory_used_bytes", "dorvik_memory_total_bytes", "dorvik_memory_swap_used_bytes",
        "dorvik_memory_swap_total_bytes", "dorvik_memory_pressure"}},
      {"CPU probe failed",
       [](MetricsSnapshot& s) { s.CPU = CPUStatus{}; },
       {"dorvik_cpu_usage_ratio", "dorvik_cpu_core_usage_ratio", "dorvik_cpu_load1", "dorvik_cpu_load5",
        "dorvik_cpu_load15", "dorvik_cpu_cores", "dorvik_cpu_physical_cores", "dorvik_cpu_logical_cpus"}},
      {"core kinds unknown",
       [](MetricsSnapshot& s) {
         // CoreCount stays at 12, so this row separates the split by kind from the plain core
         // counts, which are not expected to go.
         s.CPU.PCoreCount = 0;
         s.CPU.ECoreCount = 0;
       },
       {"dorvik_cpu_cores"}},
      {"no disk counters",
       [](MetricsSnapshot& s) { s.Counters.Disks.clear(); },
       {"dorvik_disk_read_bytes_total", "dorvik_disk_written_bytes_total", "dorvik_disk_reads_completed_total",
        "dorvik_disk_writes_completed_total", "dorvik_disk_read_time_seconds_total",
        "dorvik_disk_write_time_seconds_total", "dorvik_disk_io_time_seconds_total"}},
      {"no CPU times", [](MetricsSnapshot& s) { s.Counters.CPU.clear(); }, {"dorvik_cpu_seconds_total"}},
      {"no network counters",
       [](MetricsSnapshot& s) {
         // Two lists have to be cleared because they feed different families: Counters.Network the
         // totals, and Network the address info.
         s.Counters.Network.clear();
         s.Network.clear();
       },
       {"dorvik_network_receive_bytes_total", "dorvik_network_transmit_packets_total",
        "dorvik_network_receive_errs_total", "dorvik_network_transmit_drop_total", "dorvik_network_address_info"}},
      {"no proxy", [](MetricsSnapshot& s) { s.Proxy = ProxyStatus{}; }, {"dorvik_proxy_info"}},
      {"hardware summary not read",
       [](MetricsSnapshot& s) { s.Hardware = {"", "", "0 B", "Unknown", ""}; },
       {"dorvik_hardware_info"}},
      {"host information failed",
       [](MetricsSnapshot& s) {
         s.Host = "";
         s.Platform = "";
         s.Procs = 0;
       },
       {"dorvik_host_info", "dorvik_processes"}},
      {"Bluetooth: a tool listed no device",
       [](MetricsSnapshot& s) { s.Bluetooth = {{"No devices", false, ""}}; },
       {"dorvik_bluetooth_device_connected", "dorvik_bluetooth_device_battery_ratio"}},
      {"Bluetooth: no tool",
       [](MetricsSnapshot& s) { s.Bluetooth = {{"No Bluetooth info", false, ""}}; },
       {"dorvik_bluetooth_device_connected"}},
      {"readings that are not numbers",
       [](MetricsSnapshot& s) {
         // One unreadable core is enough to drop the overall usage, since a mean with NaN in it is
         // NaN. The per-core family is not listed as gone, because the second core still has its
         // 50 percent.
         s.CPU.PerCore = {kNaN, 50};
         // Both sensors need a bad value, one infinite and one NaN; a single good one would keep
         // the family alive.
         s.Sensors[0].Value = kInf;
         s.Sensors[1].Value = kNaN;
         s.TopProcesses = {{"x", kNaN, kNaN}};
         s.Batteries[0].Percent = kNaN;
         // The second disk is removed first, because its 87.5 percent would still give a sample
         // and the family would not be empty.
         s.Disks.resize(1);
         s.Disks[0].UsedPercent = kNaN;
       },
       {"dorvik_cpu_usage_ratio", "dorvik_temperature_celsius", "dorvik_top_process_cpu_ratio",
        "dorvik_top_process_memory_ratio", "dorvik_battery_charge_ratio", "dorvik_disk_used_ratio"}},
      {"no cycle time", [](MetricsSnapshot& s) { s.CollectedAt = kZeroTime; }, {"dorvik_collect_timestamp_seconds"}},
      {"a duration that is no number", [](MetricsSnapshot&) {}, {"dorvik_collect_duration_seconds"}, kNaN},
      {"a negative duration", [](MetricsSnapshot&) {}, {"dorvik_collect_duration_seconds"}, -0.5},
  };
  for (const Case& c : cases) {
    // A new snapshot for each row, so one row's gap cannot hide a failure in the next.
    MetricsSnapshot s = macBook();
    c.change(s);
    const std::string text = encodePrometheus(s, c.collectSeconds);
    // Checking samples alone would miss a header left behind without any. The space after the name
    // in the search keeps dorvik_cpu_load1 from matching the TYPE line of dorvik_cpu_load15.
    for (std::string_view family : c.gone) {
      EXPECT_THAT(samplesOf(text, family), ::testing::IsEmpty()) << c.what << ": " << family;
      // No HELP or TYPE line either, for a family left without a sample.
      EXPECT_EQ(text.find("# TYPE " + std::string(family) + " "), std::string::npos) << c.what << ": " << family;
    }
    // Leaving a family out must not damage what remains, so the rest is parsed as well.
    const testing::ParsedExposition parsed = parseExposition(text);
    EXPECT_TRUE(parsed.ok()) << c.what << ": " << parsed.error;
  }
}

TEST(EncodePrometheus, ReadingsOfZeroAreSeries) {
  // A zero that was read is a figure: an idle CPU, an empty battery, a device not connected,
  // a battery about to run out, an idle interface.
  MetricsSnapshot s = macBook();
  // CPU.Usage keeps its 37.5 from macBook(), yet the expected ratio is 0: the usage series follows
  // the per-core list, not the Usage field.
  s.CPU.PerCore = {0, 0};
  s.Batteries[0].Percent = 0;
  // "0:00" is a reading and gives 0 seconds, whereas an empty TimeLeft gives no series at all.
  s.Batteries[0].TimeLeft = "0:00";
  s.GPU[0].Usage = 0;
  s.Counters.Network = {{"en5", 0, 0, 0, 0}};
  // A duration of exactly 0 is kept. The table above shows the other side of the edge, where -0.5
  // and NaN are dropped.
  const std::string text = encodePrometheus(s, 0);
  EXPECT_THAT(samplesOf(text, "dorvik_cpu_usage_ratio"), ElementsAreArray({"dorvik_cpu_usage_ratio 0"}));
  EXPECT_THAT(samplesOf(text, "dorvik_battery_charge_ratio"),
              ElementsAreArray({R"(dorvik_battery_charge_ratio{battery="0"} 0)"}));
  EXPECT_THAT(samplesOf(text, "dorvik_battery_time_left_seconds"),
              ElementsAreArray({R"(dorvik_battery_time_left_seconds{battery="0"} 0)"}));
  EXPECT_THAT(samplesOf(text, "dorvik_gpu_usage_ratio"),
              ElementsAreArray({R"(dorvik_gpu_usage_ratio{gpu="Apple M2 Pro"} 0)"}));
  EXPECT_THAT(samplesOf(text, "dorvik_network_receive_bytes_total"),
              ElementsAreArray({R"(dorvik_network_receive_bytes_total{device="en5"} 0)"}));
  EXPECT_THAT(samplesOf(text, "dorvik_collect_duration_seconds"),
              ElementsAreArray({"dorvik_collect_duration_seconds 0"}));
}

TEST(EncodePrometheus, AnEstimatedCPUIsTheMeanOfItsEvenSplitAndHasNoPerCPUSeries) {
  // The estimate's usage is a sum of process shares (up to 100 per CPU); its list is the even split.
  MetricsSnapshot s = macBook();
  // Dividing 300 by 100 would give a ratio of 3; the mean of the four entries gives the expected
  // 0.75.
  s.CPU.Usage = 300;
  s.CPU.PerCore = {75, 75, 75, 75};
  // This flag is what withholds the per-core series: an even split is no measurement of any single
  // CPU. The overall ratio is still written.
  s.CPU.PerCoreEstimated = true;
  const std::string text = encodePrometheus(s, 0);
  EXPECT_THAT(samplesOf(text, "dorvik_cpu_usage_ratio"), ElementsAreArray({"dorvik_cpu_usage_ratio 0.75"}));
  EXPECT_THAT(samplesOf(text, "dorvik_cpu_core_usage_ratio"), ::testing::IsEmpty());
}

TEST(EncodePrometheus, BatteryTimeLeftAndDeviceLevels) {
  struct Case {
    std::string timeLeft;
    std::vector<std::string> lines;
  };
  // The accepted form is hours, a colon and two digits for the minutes: "0:07" gives 7 * 60 = 420
  // and "12:05" gives 43200 + 300 = 43500. A single minute digit, missing or negative hours, a
  // third part or plain words give no sample, not a guess or a 0.
  const std::vector<Case> cases = {
      {"4:32", {R"(dorvik_battery_time_left_seconds{battery="0"} 16320)"}},
      {"0:07", {R"(dorvik_battery_time_left_seconds{battery="0"} 420)"}},
      {"12:05", {R"(dorvik_battery_time_left_seconds{battery="0"} 43500)"}},
      {"4:3", {}},
      {":30", {}},
      {"-1:30", {}},
      {"4:32:00", {}},
      {"calculating", {}},
  };
  for (const Case& c : cases) {
    MetricsSnapshot s = macBook();
    s.Batteries[0].TimeLeft = c.timeLeft;
    EXPECT_THAT(samplesOf(encodePrometheus(s, 0), "dorvik_battery_time_left_seconds"), ElementsAreArray(c.lines))
        << c.timeLeft;
  }

  MetricsSnapshot s = macBook();
  // Batteries are labelled by their position in the list, so this one is "1". Its empty health
  // text leaves out that label but not the series.
  s.Batteries.push_back({40, "charging", "", "", 0});
  // A level counts when it is a number from 0 to 100 followed by a percent sign. "100%" and "7.5%"
  // pass as 1 and 0.075; "101%" and "-1%" are out of range, and "62" lacks the sign.
  s.Bluetooth = {
      {"a", false, "100%"}, {"b", false, "7.5%"}, {"c", false, "101%"}, {"d", false, "-1%"}, {"e", false, "62"}};
  const std::string text = encodePrometheus(s, 0);
  EXPECT_THAT(samplesOf(text, "dorvik_battery_charge_ratio"),
              ElementsAreArray({R"(dorvik_battery_charge_ratio{battery="0"} 0.85)",
                                R"(dorvik_battery_charge_ratio{battery="1"} 0.4)"}));
  EXPECT_THAT(samplesOf(text, "dorvik_battery_info"),
              ElementsAreArray({R"(dorvik_battery_info{battery="0",status="discharging",health="Normal"} 1)",
                                R"(dorvik_battery_info{battery="1",status="charging"} 1)"}))
      << "an empty value is no label";
  EXPECT_THAT(samplesOf(text, "dorvik_bluetooth_device_battery_ratio"),
              ElementsAreArray({R"(dorvik_bluetooth_device_battery_ratio{name="a"} 1)",
                                R"(dorvik_bluetooth_device_battery_ratio{name="b"} 0.075)"}));
}

TEST(EncodePrometheus, HostileNamesCannotBreakALine) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string kFFFD = "\xEF\xBF\xBD";
  struct Case {
    std::string raw;
    std::string escaped;  // as it stands between the quotes
  };
  // Backslash, quote and newline have an escape in the format and survive. Other control
  // characters and the Unicode line separators become U+FFFD. Invalid UTF-8 is replaced byte by
  // byte, so the cut "\xe2\x82" gives two marks and the surrogate three, while the valid two-byte
  // C1 character gives one. The row with "dorvik_fake" tries to start a sample of its own and has
  // to stay inside its quotes.
  const std::vector<Case> cases = {
      {"back\\slash\\", R"(back\\slash\\)"},
      {"say \"hi\"", R"(say \"hi\")"},
      {"two\nlines\n", R"(two\nlines\n)"},
      {"} 1\ndorvik_fake{a=\"b\"} 2", R"(} 1\ndorvik_fake{a=\"b\"} 2)"},
      {"carriage\rreturn", "carriage" + kFFFD + "return"},
      {"tab\tand\vform\ffeed", "tab" + kFFFD + "and" + kFFFD + "form" + kFFFD + "feed"},
      {std::string("nul\0byte", 8), "nul" + kFFFD + "byte"},
      {"\x1b[2J\x1b]0;owned\x07 del\x7f", kFFFD + "[2J" + kFFFD + "]0;owned" + kFFFD + " del" + kFFFD},
      {"C1 \xc2\x9b"
       "31m next line \xc2\x85",
       "C1 " + kFFFD + "31m next line " + kFFFD},
      {"separators \xe2\x80\xa8 \xe2\x80\xa9", "separators " + kFFFD + " " + kFFFD},
      {"bad \xff\xfe end", "bad " + kFFFD + kFFFD + " end"},
      {"cut \xe2\x82", "cut " + kFFFD + kFFFD},
      {"overlong \xc0\xaf surrogate \xed\xa0\x80", "overlong " + kFFFD + kFFFD + " surrogate " + kFFFD + kFFFD + kFFFD},
      {"°C ünïcødé 日本 🎧 {a=b,c}", "°C ünïcødé 日本 🎧 {a=b,c}"},
      {"", ""},
  };
  for (const Case& c : cases) {
    MetricsSnapshot s;
    s.TopProcesses = {{c.raw, 50, 1}};
    const std::string text = encodePrometheus(s, 0);
    // An empty name gives no label, and since it was the only one the braces go too, leaving the
    // bare family name before the value.
    const std::string labels = c.escaped.empty() ? "" : "{name=\"" + c.escaped + "\"}";
    EXPECT_THAT(samplesOf(text, "dorvik_top_process_cpu_ratio"),
                ElementsAreArray({"dorvik_top_process_cpu_ratio" + labels + " 0.5"}))
        << c.raw;
    // The exact comparison shows the escaped form; parsing shows that a reader of the format
    // accepts it.
    const testing::ParsedExposition parsed = parseExposition(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
  }

  // Every text field that becomes a label, hostile at once: still a sound exposition, with
  // one series per figure.
  const std::string hostile = "\"\\\n\r\x1b[31m\xff\xc2\x9b}{=,";
  MetricsSnapshot s = macBook();
  s.Hardware = {hostile, hostile, "", "", hostile};
  s.Host = hostile;
  s.Platform = hostile;
  s.GPU[0].Name = hostile;
  s.Disks[0].Mount = hostile;
  s.Disks[0].Device = hostile;
  s.Disks[0].Fstype = hostile;
  // Replaces both interfaces of macBook(), so this family has nothing but the hostile name as its
  // device label.
  s.Counters.Network = {{hostile, 1, 2, 3, 4}};
  s.Network = {{hostile, 0, 0, hostile}};
  s.Proxy = {true, hostile, hostile};
  s.Batteries[0].Status = hostile;
  s.Batteries[0].Health = hostile;
  s.Sensors[0].Label = hostile;
  s.Bluetooth[0].Name = hostile;
  s.TopProcesses[0].Name = hostile;
  const testing::ParsedExposition parsed = parseExposition(encodePrometheus(s, 0));
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const testing::ExpositionFamily* sensors = parsed.family("dorvik_temperature_celsius");
  // Stops the test before the pointer is used, as the size check below does before samples[0] is
  // indexed.
  ASSERT_NE(sensors, nullptr);
  ASSERT_EQ(sensors->samples.size(), 2u);
  // The parser has undone the escapes, so quote, backslash and newline come back as they went in.
  // The first pair of marks is the carriage return and the escape character, the second the
  // invalid byte and the C1 control.
  EXPECT_EQ(sensors->samples[0].labels.at("sensor"), "\"\\\n" + kFFFD + kFFFD + "[31m" + kFFFD + kFFFD + "}{=,");
}

TEST(EncodePrometheus, ARepeatedNameGetsTheFirstFreeNumber) {
  MetricsSnapshot s;
  // The second "PMU tdie1" becomes "(3)", because a later sensor already owns "(2)": names in the
  // list have to be known before numbers are handed out. "\xff" and "\xfe" differ as bytes but
  // both turn into U+FFFD, so uniqueness must be settled after cleaning. The Fahrenheit sensor has
  // no place in a Celsius family and is left out.
  s.Sensors = {{"PMU tdie1", 40, "°C", ""}, {"PMU tdie1", 41, "°C", ""}, {"PMU tdie1 (2)", 42, "°C", ""},
               {"\xff", 43, "°C", ""},      {"\xfe", 44, "°C", ""},      {"in °F", 99, "°F", ""}};
  // The first GPU has no usage reading, yet the second is still "Apple M2 (2)" in the usage
  // family. Names are therefore given over the whole list and not over the samples that a family
  // happens to write.
  s.GPU = {{"Apple M2", -1, 0, 0, 10, ""}, {"Apple M2", 30, 0, 0, 19, ""}};
  s.Bluetooth = {{"AirPods", true, ""}, {"AirPods", false, ""}};
  // A CPU listed twice keeps its first times: a repeated series fails the whole scrape.
  s.Counters.CPU = {{0, 1, 0, 0, 2}, {0, 5, 0, 0, 6}};
  const std::string text = encodePrometheus(s, 0);
  // The values come from the first entry, user 1 and idle 2, and not from the second or a sum of
  // both. Its zero nice and system times are still written.
  EXPECT_THAT(samplesOf(text, "dorvik_cpu_seconds_total"),
              ElementsAreArray({R"(dorvik_cpu_seconds_total{cpu="0",mode="idle"} 2)",
                                R"(dorvik_cpu_seconds_total{cpu="0",mode="nice"} 0)",
                                R"(dorvik_cpu_seconds_total{cpu="0",mode="system"} 0)",
                                R"(dorvik_cpu_seconds_total{cpu="0",mode="user"} 1)"}));
  // The literals with a numbered name use the delimiter x, because the label ends in a parenthesis
  // and a quote, which would close a plain raw string.
  EXPECT_THAT(samplesOf(text, "dorvik_temperature_celsius"),
              ElementsAreArray({R"(dorvik_temperature_celsius{sensor="PMU tdie1"} 40)",
                                R"x(dorvik_temperature_celsius{sensor="PMU tdie1 (3)"} 41)x",
                                R"x(dorvik_temperature_celsius{sensor="PMU tdie1 (2)"} 42)x",
                                "dorvik_temperature_celsius{sensor=\"\xEF\xBF\xBD\"} 43",
                                "dorvik_temperature_celsius{sensor=\"\xEF\xBF\xBD (2)\"} 44"}));
  // The same GPU keeps the same name in every family.
  EXPECT_THAT(samplesOf(text, "dorvik_gpu_cores"), ElementsAreArray({R"(dorvik_gpu_cores{gpu="Apple M2"} 10)",
                                                                     R"x(dorvik_gpu_cores{gpu="Apple M2 (2)"} 19)x"}));
  EXPECT_THAT(samplesOf(text, "dorvik_gpu_usage_ratio"),
              ElementsAreArray({R"x(dorvik_gpu_usage_ratio{gpu="Apple M2 (2)"} 0.3)x"}));
  EXPECT_THAT(samplesOf(text, "dorvik_bluetooth_device_connected"),
              ElementsAreArray({R"(dorvik_bluetooth_device_connected{name="AirPods"} 1)",
                                R"x(dorvik_bluetooth_device_connected{name="AirPods (2)"} 0)x"}));
  EXPECT_TRUE(parseExposition(text).ok()) << parseExposition(text).error;
}

TEST(ExpositionValue, ReadsBackAsTheSameDouble) {
  // The text is the shortest one that reads back as the same double, so 0.1 stays "0.1". The
  // largest and the smallest positive double cover the ends of the range, and the special values
  // have the spellings that the format uses.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-07"},
      {kNaN, "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(exposition::formatValue(value), text);
    const std::optional<double> back = testing::exposition_detail::parseValue(text);
    ASSERT_TRUE(back.has_value()) << text;
    // NaN is not equal to itself, so it needs its own check.
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(*back));
    } else {
      EXPECT_EQ(*back, value) << text;
      // Comparing with == treats 0 and -0 as equal; the sign bit is what tells the "-0" row from
      // the first one.
      EXPECT_EQ(std::signbit(*back), std::signbit(value)) << text;
    }
  }
}

TEST(EncodeExporterStatus, BuildAndProcessFamilies) {
  ExporterStatus st;
  st.Version = "0.1.0";
  st.Compiler = "gcc 12.2.0";
  st.ProcessRead = true;
  // In order: CPU seconds, resident bytes, virtual bytes, open descriptors, their limit, and the
  // start time in seconds since the epoch.
  st.Process = {1.25, 9437184, 223907840, 12, 1024, 1797810001.5};
  const std::string text = encodeExporterStatus(st);
  const testing::ParsedExposition parsed = parseExposition(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_THAT(samplesOf(text, "dorvik_exporter_build_info"),
              ElementsAreArray({R"(dorvik_exporter_build_info{version="0.1.0",compiler="gcc 12.2.0"} 1)"}));
  EXPECT_THAT(samplesOf(text, "process_cpu_seconds_total"), ElementsAreArray({"process_cpu_seconds_total 1.25"}));
  EXPECT_THAT(samplesOf(text, "process_resident_memory_bytes"),
              ElementsAreArray({"process_resident_memory_bytes 9437184"}));
  EXPECT_THAT(samplesOf(text, "process_virtual_memory_bytes"),
              ElementsAreArray({"process_virtual_memory_bytes 223907840"}));
  EXPECT_THAT(samplesOf(text, "process_open_fds"), ElementsAreArray({"process_open_fds 12"}));
  EXPECT_THAT(samplesOf(text, "process_max_fds"), ElementsAreArray({"process_max_fds 1024"}));
  EXPECT_THAT(samplesOf(text, "process_start_time_seconds"),
              ElementsAreArray({"process_start_time_seconds 1797810001.5"}));
  // CPU time only grows while the process runs, so it has to be declared a counter and not a
  // gauge.
  EXPECT_NE(text.find("# TYPE process_cpu_seconds_total counter\n"), std::string::npos);

  // No limit, an unknown start: those two are left out; a process not read leaves all six out.
  st.Process.MaxFDs = 0;
  st.Process.StartTimeSeconds = 0;
  EXPECT_THAT(samplesOf(encodeExporterStatus(st), "process_max_fds"), ::testing::IsEmpty());
  EXPECT_THAT(samplesOf(encodeExporterStatus(st), "process_start_time_seconds"), ::testing::IsEmpty());
  // Process still holds the CPU time and memory sizes set above, so it is this flag and not the
  // values that decides whether they are written.
  st.ProcessRead = false;
  const std::string unread = encodeExporterStatus(st);
  // The search covers the whole text, so a HELP or TYPE line for one of the process families would
  // fail it too. The build information does not depend on the flag and stays.
  EXPECT_EQ(unread.find("process_"), std::string::npos);
  EXPECT_THAT(samplesOf(unread, "dorvik_exporter_build_info"), ::testing::SizeIs(1));
}

}  // namespace
}  // namespace dorvik
