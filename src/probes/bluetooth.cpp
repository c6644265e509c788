// Bluetooth probe: paired devices from system_profiler, or from bluetoothctl where that is
// missing, at most about every 30 seconds.
#include "probes/bluetooth.hpp"

#include "platform/text.hpp"

namespace dorvik {

namespace {

using namespace text;

constexpr std::chrono::milliseconds kProfilerDeadline{4000};
constexpr std::chrono::milliseconds kBluetoothctlDeadline{1500};

std::vector<BluetoothDevice> onePlaceholder(std::string_view name) {
  return {BluetoothDevice{std::string(name), false, ""}};
}

}  // namespace

std::vector<BluetoothDevice> parseSPBluetooth(std::string_view raw) {
  // Recent reports list the devices under "Connected:" and "Not Connected:" section headings;
  // older ones give each device a "Connected: Yes" or "No" line of its own.
  enum class Section { other, connected, notConnected };
  std::vector<BluetoothDevice> out;
  BluetoothDevice current;
  Section section = Section::other;
  auto flush = [&] {
    if (!current.Name.empty()) out.push_back(current);
    current = BluetoothDevice{};
  };
  forEachLine(raw, [&](std::string_view line) {
    std::string_view t = trim(line);
    if (t.empty()) return true;
    if (!line.starts_with("    ") && t.ends_with(":")) {
      current = BluetoothDevice{};  // a device being read under an earlier heading is dropped
      section = Section::other;
      return true;
    }
    if (!line.starts_with("        ") && t.ends_with(":")) {
      // A section heading ends the device being read and is no property of it.
      flush();
      section = t == "Connected:" ? Section::connected : t == "Not Connected:" ? Section::notConnected : Section::other;
      return true;
    }
    if (line.starts_with("        ") && t.ends_with(":")) {
      flush();
      current = BluetoothDevice{std::string(t.substr(0, t.size() - 1)), section == Section::connected, ""};
      return true;
    }
    if (contains(t, "Connected:")) {
      if (section == Section::connected) {
        current.Connected =
            !trim(t.substr(t.find("Connected:") + std::string_view("Connected:").size())).starts_with("No");
      } else if (section == Section::other) {
        current.Connected = contains(t, "Yes");
      }
    }
    if (contains(t, "Battery Level:")) {
      std::string_view b = t;
      if (b.starts_with("Battery Level:")) b.remove_prefix(std::string_view("Battery Level:").size());
      current.Battery = std::string(trim(b));
    }
    return true;
  });
  flush();
  if (out.empty()) return onePlaceholder(kNoBluetoothDevices);
  return out;
}

std::vector<BluetoothDevice> parseBluetoothctl(std::string_view raw) {
  std::vector<BluetoothDevice> out;
  BluetoothDevice current;
  forEachLine(raw, [&](std::string_view line) {
    std::string_view t = trim(line);
    if (t.starts_with("Device ")) {
      if (!current.Name.empty()) out.push_back(current);
      current = BluetoothDevice{std::string(t.substr(7)), false, ""};
    }
    if (t.starts_with("Name:")) current.Name = std::string(trim(t.substr(5)));
    if (t.starts_with("Connected:")) current.Connected = contains(t, "yes");
    return true;
  });
  if (!current.Name.empty()) out.push_back(current);
  if (out.empty()) return onePlaceholder(kNoBluetoothDevices);
  return out;
}

Result<std::vector<BluetoothDevice>> readSystemProfilerBluetooth(Deps& deps) {
  if (!deps.runner->commandExists("system_profiler")) {
    return failure(Error("system_profiler unavailable"), std::vector<BluetoothDevice>{});
  }
  auto res =
      deps.runner->runCmd(exec::Context::withTimeout(kProfilerDeadline), "system_profiler", {"SPBluetoothDataType"});
  if (res.err) return failure(*res.err, std::vector<BluetoothDevice>{});
  return success(parseSPBluetooth(res.out));
}

Result<std::vector<BluetoothDevice>> readBluetoothCTLDevices(Deps& deps) {
  if (!deps.runner->commandExists("bluetoothctl")) {
    return failure(Error("bluetoothctl unavailable"), std::vector<BluetoothDevice>{});
  }
  auto res = deps.runner->runCmd(exec::Context::withTimeout(kBluetoothctlDeadline), "bluetoothctl", {"info"});
  if (res.err) return failure(*res.err, std::vector<BluetoothDevice>{});
  return success(parseBluetoothctl(res.out));
}

std::vector<BluetoothDevice> BluetoothCache::collect(Deps& deps, TimePoint now) {
  // Exactly reuseFor after the last read still reuses the list.
  if (!lastBT.empty() && now - lastBTAt <= reuseFor) return lastBT;
  for (auto* read : {&readSystemProfilerBluetooth, &readBluetoothCTLDevices}) {
    auto res = read(deps);
    if (res.ok() && !res.value.empty()) {
      lastBTAt = now;
      lastBT = std::move(res.value);
      return lastBT;
    }
  }
  // Both tools failed: an earlier list stays in force until the next attempt.
  lastBTAt = now;
  if (lastBT.empty()) lastBT = onePlaceholder(kNoBluetoothInfo);
  return lastBT;
}

}  // namespace dorvik
