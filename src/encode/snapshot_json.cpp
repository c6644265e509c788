/*
 * Turns a snapshot into indented JSON text whose keys keep a fixed order. snapshotJSON builds a
 * tree, using one encode overload per record type and encodeList for the vectors, with
 * floating-point figures passed through real. The tree is then dumped with invalid UTF-8 replaced,
 * and the finished text goes through escapeTerminalControls. That order matters, since the last
 * step reads bytes on the assumption that the text is valid UTF-8.
 */
#include "encode/snapshot_json.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

namespace dorvik {
namespace {

// Ordered, so the keys come out in the records' declared order.
using Json = nlohmann::ordered_json;

// JSON has no notation for NaN or infinity. Such a figure becomes null, so its key stays in place
// and cannot be taken for a measured 0.
Json real(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

// In this and the overloads below, a braced list of pairs that each start with a string becomes an
// object, and the order of the pairs is the order of the keys in the output.
Json encode(const HardwareInfo& h) {
  return Json{{"Model", h.Model},
              {"CPUModel", h.CPUModel},
              {"TotalRAM", h.TotalRAM},
              {"DiskSize", h.DiskSize},
              {"OSVersion", h.OSVersion}};
}

Json encode(const CPUStatus& c) {
  Json perCore = Json::array();
  // A figure that is not finite is added as null and not skipped, so place i in the array still
  // belongs to CPU i.
  for (double v : c.PerCore) perCore.push_back(real(v));
  return Json{{"Usage", real(c.Usage)},    {"PerCore", std::move(perCore)}, {"PerCoreEstimated", c.PerCoreEstimated},
              {"Load1", real(c.Load1)},    {"Load5", real(c.Load5)},        {"Load15", real(c.Load15)},
              {"CoreCount", c.CoreCount},  {"LogicalCPU", c.LogicalCPU},    {"PCoreCount", c.PCoreCount},
              {"ECoreCount", c.ECoreCount}};
}

Json encode(const GPUStatus& g) {
  // Figures go out as the record holds them: a negative usage stays a number here, while the
  // Prometheus text leaves its series out.
  return Json{{"Name", g.Name},
              {"Usage", real(g.Usage)},
              {"MemoryUsed", real(g.MemoryUsed)},
              {"MemoryTotal", real(g.MemoryTotal)},
              {"CoreCount", g.CoreCount},
              {"Note", g.Note}};
}

Json encode(const MemoryStatus& m) {
  return Json{{"Used", m.Used},         {"Total", m.Total},         {"UsedPercent", real(m.UsedPercent)},
              {"SwapUsed", m.SwapUsed}, {"SwapTotal", m.SwapTotal}, {"Pressure", m.Pressure}};
}

Json encode(const DiskStatus& d) {
  return Json{{"Mount", d.Mount},
              {"Device", d.Device},
              {"Used", d.Used},
              {"Total", d.Total},
              {"UsedPercent", real(d.UsedPercent)},
              {"Fstype", d.Fstype},
              {"External", d.External}};
}

Json encode(const DiskIOStatus& d) { return Json{{"ReadRate", real(d.ReadRate)}, {"WriteRate", real(d.WriteRate)}}; }

Json encode(const NetworkStatus& n) {
  return Json{{"Name", n.Name}, {"RxRateMBs", real(n.RxRateMBs)}, {"TxRateMBs", real(n.TxRateMBs)}, {"IP", n.IP}};
}

Json encode(const ProxyStatus& p) { return Json{{"Enabled", p.Enabled}, {"Type", p.Type}, {"Host", p.Host}}; }

Json encode(const BatteryStatus& b) {
  // Percentages keep their scale here and are not divided by 100 as in the Prometheus text.
  return Json{{"Percent", real(b.Percent)},
              {"Status", b.Status},
              {"TimeLeft", b.TimeLeft},
              {"Health", b.Health},
              {"CycleCount", b.CycleCount}};
}

Json encode(const ThermalStatus& t) {
  return Json{
      {"CPUTemp", real(t.CPUTemp)}, {"GPUTemp", real(t.GPUTemp)}, {"FanSpeed", t.FanSpeed}, {"FanCount", t.FanCount}};
}

Json encode(const SensorReading& s) {
  return Json{{"Label", s.Label}, {"Value", real(s.Value)}, {"Unit", s.Unit}, {"Note", s.Note}};
}

Json encode(const BluetoothDevice& b) {
  return Json{{"Name", b.Name}, {"Connected", b.Connected}, {"Battery", b.Battery}};
}

Json encode(const ProcessInfo& p) { return Json{{"Name", p.Name}, {"CPU", real(p.CPU)}, {"Memory", real(p.Memory)}}; }

// The serializer escapes only the C0 controls inside strings. DEL and the C1 controls
// (U+0080 to U+009F; some terminals take U+009B as "ESC [") are escaped too, so the output is
// safe to print on a terminal. Outside strings JSON is ASCII, and the text is valid UTF-8
// by then, so a 0xC2 byte always starts a character.
std::string escapeTerminalControls(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    // At the last byte there is no next one; the 0 put in its place lies outside the C1 range and
    // avoids a read past the end.
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0U;
    if (c == 0x7f) {
      out += "\\u007f";
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      out += fmt::format("\\u{:04x}", next);
      // Steps over the second byte, which is already part of the escape; copied as well, it would
      // leave a stray byte that is not valid UTF-8.
      ++i;
    } else {
      out += json[i];
    }
  }
  return out;
}

template <class T>
Json encodeList(const std::vector<T>& items) {
  // Made an array from the start, as a default value is null: an empty list must come out as []
  // and not as null.
  Json list = Json::array();
  for (const T& item : items) list.push_back(encode(item));
  return list;
}

}  // namespace

std::string rfc3339UTC(TimePoint t) {
  using namespace std::chrono;
  // Rounds down and not towards zero, which matters before 1970: one millisecond before the epoch
  // gives 1969-12-31T23:59:59.999Z. With both steps rounding down, the time within the day is
  // never negative.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{ms - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

std::string snapshotJSON(const MetricsSnapshot& snap, const MaybeError& err) {
  // The keys appear in the order of the assignments below, so moving a line changes the output.
  Json out = Json::object();
  out["CollectedAt"] = rfc3339UTC(snap.CollectedAt);
  out["Host"] = snap.Host;
  out["Platform"] = snap.Platform;
  out["Uptime"] = snap.Uptime;
  out["Procs"] = snap.Procs;
  out["Hardware"] = encode(snap.Hardware);
  out["HealthScore"] = snap.HealthScore;
  out["HealthScoreMsg"] = snap.HealthScoreMsg;
  out["CPU"] = encode(snap.CPU);
  out["GPU"] = encodeList(snap.GPU);
  out["Memory"] = encode(snap.Memory);
  out["Disks"] = encodeList(snap.Disks);
  out["DiskIO"] = encode(snap.DiskIO);
  out["Network"] = encodeList(snap.Network);
  out["Proxy"] = encode(snap.Proxy);
  out["Batteries"] = encodeList(snap.Batteries);
  out["Thermal"] = encode(snap.Thermal);
  out["Sensors"] = encodeList(snap.Sensors);
  out["Bluetooth"] = encodeList(snap.Bluetooth);
  out["TopProcesses"] = encodeList(snap.TopProcesses);
  // The key is present in either case, with null for no error, so a reader can test its value
  // without first looking for the key.
  out["Error"] = err ? Json(err->text()) : Json(nullptr);
  // Outside text may hold any bytes: replace what is not UTF-8 rather than throw.
  return escapeTerminalControls(out.dump(2, ' ', false, Json::error_handler_t::replace)) + "\n";
}

}  // namespace dorvik
