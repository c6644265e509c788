// The batteries of the kernel's power-supply class: the attribute files of each BAT* folder.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {

using namespace procfs;

namespace {

// Power-supply attributes are a few bytes; anything larger is not one.
constexpr std::size_t kMaxAttributeBytes = 64 * kKiB;

// A regular file only: whatever else sits in the tree is no attribute, and a pipe would block.
std::optional<std::string> readAttribute(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Result<std::string> text = readFile(path, kMaxAttributeBytes + 1);
  if (!text.ok() || text.value.size() > kMaxAttributeBytes) return std::nullopt;
  return std::move(text.value);
}

// Every BAT* folder of the class that has a capacity entry (readable or not), by name.
Result<std::vector<std::string>> batteryFolders(const std::string& classDir) {
  Result<std::vector<std::string>> names = listDirectory(classDir);
  if (!names.ok()) return names;
  std::vector<std::string> folders;
  for (const std::string& name : names.value) {
    if (!name.starts_with("BAT")) continue;
    std::string folder = joinPath(classDir, name);
    struct stat st{};
    if (::lstat((folder + "/capacity").c_str(), &st) == 0) folders.push_back(std::move(folder));
  }
  std::sort(folders.begin(), folders.end());
  return success(std::move(folders));
}

}  // namespace

Result<std::vector<PowerSupplyFiles>> LinuxSystemInfo::batteries() {
  Result<std::vector<std::string>> folders = batteryFolders(path("sys/class/power_supply"));
  if (!folders.ok()) return failure<std::vector<PowerSupplyFiles>>(folders);
  std::vector<PowerSupplyFiles> found;
  for (const std::string& folder : folders.value) {
    std::optional<std::string> capacity = readAttribute(folder + "/capacity");
    if (!capacity) continue;
    auto read = [&folder](const char* name) { return readAttribute(folder + "/" + name).value_or(std::string{}); };
    PowerSupplyFiles& files = found.emplace_back();
    files.capacity = std::move(*capacity);
    files.status = read("status");
    files.cycleCount = read("cycle_count");
    files.energyNow = read("energy_now");
    files.energyFull = read("energy_full");
    files.energyFullDesign = read("energy_full_design");
    files.powerNow = read("power_now");
    files.chargeNow = read("charge_now");
    files.chargeFull = read("charge_full");
    files.chargeFullDesign = read("charge_full_design");
    files.currentNow = read("current_now");
  }
  return success(std::move(found));
}

Result<std::vector<std::string>> LinuxSystemInfo::batteryTemperatures() {
  Result<std::vector<std::string>> folders = batteryFolders(path("sys/class/power_supply"));
  if (!folders.ok()) return folders;
  std::vector<std::string> temps;
  temps.reserve(folders.value.size());
  for (const std::string& folder : folders.value) temps.push_back(readAttribute(folder + "/temp").value_or(""));
  return success(std::move(temps));
}

}  // namespace dorvik::sysinfo
