#include "collect/hardware.hpp"

#include <fmt/format.h>

#include "format/bytes.hpp"
#include "platform/text.hpp"

namespace dorvik {
namespace {

constexpr std::chrono::seconds kProfilerDeadline{3};
constexpr std::chrono::seconds kSwVersDeadline{1};

// The value of a "label: value" line. A value that itself holds a colon splits into more
// than two pieces and is not taken.
std::optional<std::string> labelValue(std::string_view line) {
  std::vector<std::string_view> pieces = text::split(line, ':');
  if (pieces.size() != 2) return std::nullopt;
  return std::string(text::trim(pieces[1]));
}

}  // namespace

HardwareInfo collectHardware(Deps& deps, std::uint64_t totalRAM, const std::vector<DiskStatus>& disks) {
  std::string model;
  std::string cpuModel;
  std::string osVersion;

  exec::CmdOutput profile =
      deps.runner->runCmd(exec::Context::withTimeout(kProfilerDeadline), "system_profiler", {"SPHardwareDataType"});
  if (!profile.err) {
    for (std::string_view line : text::split(profile.out, '\n')) {
      const std::string lower = text::asciiLower(text::trim(line));
      // The tests are independent: a later matching line overwrites an earlier value, and
      // a chip line always wins over a processor-name line.
      if (text::contains(lower, "model name:")) {
        if (auto v = labelValue(line)) model = *v;
      }
      if (text::contains(lower, "chip:")) {
        if (auto v = labelValue(line)) cpuModel = *v;
      }
      if (text::contains(lower, "processor name:") && cpuModel.empty()) {
        if (auto v = labelValue(line)) cpuModel = *v;
      }
    }
  }

  exec::CmdOutput version =
      deps.runner->runCmd(exec::Context::withTimeout(kSwVersDeadline), "sw_vers", {"-productVersion"});
  if (!version.err) osVersion = "macOS " + std::string(text::trim(version.out));

  // Where the system's tools are missing (Linux), the machine's own files stand in for what
  // they would have told; a Mac's backend has none, so what its tools left empty stays empty.
  if (model.empty() || cpuModel.empty() || osVersion.empty()) {
    Result<sysinfo::MachineDescription> own = deps.sys->machineDescription();
    if (own.ok()) {
      if (model.empty()) model = std::move(own.value.model);
      if (cpuModel.empty()) cpuModel = std::move(own.value.cpuModel);
      if (osVersion.empty()) osVersion = std::move(own.value.osName);
    }
  }

  HardwareInfo hw;
  hw.Model = std::move(model);
  hw.CPUModel = std::move(cpuModel);
  hw.TotalRAM = humanBytes(totalRAM);
  hw.DiskSize = disks.empty() ? std::string("Unknown") : humanBytes(disks.front().Total);
  hw.OSVersion = std::move(osVersion);
  return hw;
}

std::string formatUptime(std::uint64_t secs) {
  const std::uint64_t days = secs / 86400;
  const std::uint64_t hours = (secs % 86400) / 3600;
  const std::uint64_t mins = (secs % 3600) / 60;
  if (days > 0) return fmt::format("{}d {}h {}m", days, hours, mins);
  if (hours > 0) return fmt::format("{}h {}m", hours, mins);
  return fmt::format("{}m", mins);
}

}  // namespace dorvik
