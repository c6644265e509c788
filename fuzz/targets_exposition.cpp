// Fuzz target of the Prometheus text encoder: a snapshot made of hostile records (names of any
// bytes, numbers of any bit pattern, lists of any length) must still give an exposition that a
// strict reader of the format accepts, with one series per figure that was read and every
// label value what the record held, cleaned.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encode/exposition.hpp"
#include "encode/prometheus_text.hpp"
#include "platform/clock.hpp"
#include "support.hpp"
#include "support/exposition_parser.hpp"
#include "targets.hpp"

namespace dorvik::fuzz {
namespace {

// Reads the parts of a snapshot from the input, front to back.
class SnapshotReader {
 public:
  explicit SnapshotReader(Input& in) : in_(in) {}

  // Any bytes, NUL included, up to 255 of them.
  std::string text() { return std::string(in_.take(in_.byte())); }
  // Any double: NaN, infinities, subnormals and negative zero included.
  double real() {
    const std::uint64_t bits = in_.u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::uint64_t u64() { return in_.u64(); }
  std::int64_t i64() { return static_cast<std::int64_t>(in_.u64()); }
  std::size_t count(std::size_t max) { return in_.byte() % (max + 1); }
  bool flag() { return in_.flag(); }
  // One of the words a probe gives, or any text.
  std::string oneOf(std::initializer_list<const char*> words) {
    const std::size_t pick = in_.byte() % (words.size() + 1);
    if (pick == words.size()) return text();
    return *(words.begin() + pick);
  }

 private:
  Input& in_;
};

MetricsSnapshot hostileSnapshot(SnapshotReader& r) {
  MetricsSnapshot s;
  s.CollectedAt = TimePoint{} + std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(r.i64()));
  s.Host = r.text();
  s.Platform = r.text();
  s.Procs = r.u64();
  s.Hardware = {r.text(), r.text(), r.text(), r.text(), r.text()};
  s.HealthScore = r.i64();
  for (std::size_t i = r.count(16); i > 0; --i) s.CPU.PerCore.push_back(r.real());
  s.CPU.PerCoreEstimated = r.flag();
  s.CPU.Usage = r.real();
  s.CPU.Load1 = r.real();
  s.CPU.Load5 = r.real();
  s.CPU.Load15 = r.real();
  s.CPU.CoreCount = r.i64();
  s.CPU.LogicalCPU = r.i64();
  s.CPU.PCoreCount = r.i64();
  s.CPU.ECoreCount = r.i64();
  for (std::size_t i = r.count(3); i > 0; --i) {
    s.GPU.push_back(
        {r.oneOf({"No GPU metrics available", "GPU read failed"}), r.real(), r.real(), r.real(), r.i64(),
         r.oneOf({"Install nvidia-smi or use platform-specific metrics", "Verify nvidia-smi availability"})});
  }
  s.Memory = {r.u64(), r.u64(), r.real(), r.u64(), r.u64(), r.oneOf({"", "normal", "warn", "critical"})};
  for (std::size_t i = r.count(3); i > 0; --i) {
    s.Disks.push_back({r.text(), r.text(), r.u64(), r.u64(), r.real(), r.text(), r.flag()});
  }
  for (std::size_t i = r.count(4); i > 0; --i) {
    s.Counters.CPU.push_back(
        {r.i64(), r.real(), r.real(), r.real(), r.real(), r.real(), r.real(), r.real(), r.real(), r.flag()});
  }
  for (std::size_t i = r.count(3); i > 0; --i) {
    s.Counters.Disks.push_back({r.text(), r.u64(), r.u64(), r.u64(), r.u64(), r.real(), r.real(), r.real(), r.flag()});
  }
  for (std::size_t i = r.count(4); i > 0; --i) {
    s.Counters.Network.push_back(
        {r.text(), r.u64(), r.u64(), r.u64(), r.u64(), r.u64(), r.u64(), r.u64(), r.u64(), r.flag()});
  }
  for (std::size_t i = r.count(3); i > 0; --i) s.Network.push_back({r.text(), r.real(), r.real(), r.text()});
  s.Proxy = {r.flag(), r.text(), r.text()};
  for (std::size_t i = r.count(2); i > 0; --i) {
    s.Batteries.push_back({r.real(), r.text(), r.oneOf({"4:32", "0:00", "(no"}), r.text(), r.i64()});
  }
  s.Thermal = {r.real(), r.real(), r.i64(), r.i64()};
  for (std::size_t i = r.count(6); i > 0; --i) s.Sensors.push_back({r.text(), r.real(), r.oneOf({"°C"}), r.text()});
  for (std::size_t i = r.count(4); i > 0; --i) {
    s.Bluetooth.push_back({r.oneOf({"No devices", "No Bluetooth info"}), r.flag(), r.oneOf({"62%", "100%"})});
  }
  for (std::size_t i = r.count(5); i > 0; --i) s.TopProcesses.push_back({r.text(), r.real(), r.real()});
  return s;
}

std::size_t samplesIn(const testing::ParsedExposition& parsed, std::string_view family) {
  const testing::ExpositionFamily* f = parsed.family(family);
  return f == nullptr ? 0 : f->samples.size();
}

}  // namespace

int prometheusText(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  SnapshotReader reader(in);
  const MetricsSnapshot s = hostileSnapshot(reader);
  const double collectSeconds = reader.real();

  const std::string text = encodePrometheus(s, collectSeconds);
  const testing::ParsedExposition parsed = testing::parseExposition(text);
  if (!parsed.ok()) std::fprintf(stderr, "exposition rejected: %s\n", parsed.error.c_str());
  DORVIK_FUZZ_CHECK(parsed.ok());

  // One series per cleaned name with a share that is a number, the shares of that name summed
  // in their order; an empty name leaves its sample without the label.
  struct NameShare {
    std::string name;
    double cpu = 0;
    bool read = false;
  };
  std::vector<NameShare> names;
  for (const ProcessInfo& p : s.TopProcesses) {
    std::string name = exposition::cleanLabelValue(p.Name);
    auto it = std::find_if(names.begin(), names.end(), [&](const NameShare& n) { return n.name == name; });
    if (it == names.end()) it = names.insert(names.end(), NameShare{std::move(name)});
    if (std::isfinite(p.CPU)) it->cpu += p.CPU, it->read = true;
  }
  std::size_t processes = 0;
  for (const NameShare& n : names) processes += n.read ? 1 : 0;
  DORVIK_FUZZ_CHECK(samplesIn(parsed, "dorvik_top_process_cpu_ratio") == processes);
  if (const testing::ExpositionFamily* f = parsed.family("dorvik_top_process_cpu_ratio")) {
    std::size_t k = 0;
    for (const NameShare& n : names) {
      if (!n.read) continue;
      const auto& labels = f->samples[k].labels;
      const auto name = labels.find("name");
      DORVIK_FUZZ_CHECK(n.name.empty() ? name == labels.end() : name != labels.end() && name->second == n.name);
      DORVIK_FUZZ_CHECK(labels.find("rank") == labels.end());
      // Shares of opposite infinities sum to NaN, which equals nothing, itself included.
      const double value = f->samples[k].value, expected = n.cpu / 100.0;
      DORVIK_FUZZ_CHECK(value == expected || (std::isnan(value) && std::isnan(expected)));
      ++k;
    }
  }

  // One series per Celsius reading that is a number, however many share a name.
  std::size_t celsius = 0;
  for (const SensorReading& r : s.Sensors) celsius += r.Unit == "°C" && std::isfinite(r.Value) ? 1 : 0;
  DORVIK_FUZZ_CHECK(samplesIn(parsed, "dorvik_temperature_celsius") == celsius);

  // Counters are exact up to the double Prometheus reads them as.
  DORVIK_FUZZ_CHECK(samplesIn(parsed, "dorvik_disk_read_bytes_total") == s.Counters.Disks.size());
  if (!s.Counters.Disks.empty()) {
    DORVIK_FUZZ_CHECK(parsed.family("dorvik_disk_read_bytes_total")->samples[0].value ==
                      static_cast<double>(s.Counters.Disks[0].ReadBytes));
  }
  DORVIK_FUZZ_CHECK(samplesIn(parsed, "dorvik_network_receive_bytes_total") == s.Counters.Network.size());

  // The state set has one 1 exactly when a level was read.
  if (const testing::ExpositionFamily* f = parsed.family("dorvik_memory_pressure")) {
    DORVIK_FUZZ_CHECK(f->samples.size() == 3);
    double ones = 0;
    for (const auto& sample : f->samples) ones += sample.value;
    DORVIK_FUZZ_CHECK(ones == 1);
  }
  DORVIK_FUZZ_CHECK(samplesIn(parsed, "dorvik_collect_duration_seconds") ==
                    (std::isfinite(collectSeconds) && collectSeconds >= 0 ? 1U : 0U));
  return 0;
}

}  // namespace dorvik::fuzz
