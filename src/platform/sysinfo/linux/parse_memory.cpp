#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/saturating.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;

namespace {

std::optional<std::uint64_t> lookup(const Meminfo& info, std::string_view key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return it->second;
}

double percentOf(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

}  // namespace

Meminfo parseMeminfo(std::string_view text) {
  Meminfo info;
  for (std::string_view line : splitLines(text)) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, colon));
    std::vector<std::string_view> fields = splitFields(line.substr(colon + 1));
    if (key.empty() || fields.empty()) continue;
    std::optional<std::uint64_t> value = parseU64(fields[0]);
    if (!value) continue;
    std::uint64_t bytes = *value;
    if (fields.size() > 1 && (fields[1] == "kB" || fields[1] == "KB" || fields[1] == "kb")) {
      bytes = saturatingMul(bytes, 1024);
    }
    info.emplace(std::string(key), bytes);  // the first of a repeated key counts
  }
  return info;
}

Result<VirtualMemory> virtualMemoryFrom(const Meminfo& info) {
  std::optional<std::uint64_t> total = lookup(info, "MemTotal");
  if (!total || *total == 0) return failure<VirtualMemory>(Error("meminfo: no MemTotal"));
  std::uint64_t available = 0;
  if (std::optional<std::uint64_t> avail = lookup(info, "MemAvailable")) {
    available = *avail;
  } else {
    // Kernels before 3.14 have no MemAvailable: free memory plus what the caches can give back.
    available = saturatingAdd(saturatingAdd(lookup(info, "MemFree").value_or(0), lookup(info, "Buffers").value_or(0)),
                              lookup(info, "Cached").value_or(0));
  }
  VirtualMemory vm;
  vm.total = *total;
  vm.used = saturatingSub(*total, available);
  vm.usedPercent = percentOf(vm.used, vm.total);
  return success(vm);
}

Result<SwapMemory> swapMemoryFrom(const Meminfo& info) {
  std::optional<std::uint64_t> total = lookup(info, "SwapTotal");
  if (!total) return failure<SwapMemory>(Error("meminfo: no SwapTotal"));
  SwapMemory swap;
  swap.total = *total;
  swap.free = std::min(lookup(info, "SwapFree").value_or(0), *total);
  swap.used = *total - swap.free;
  swap.usedPercent = percentOf(swap.used, swap.total);
  return success(swap);
}

std::optional<MemoryStall> parseMemoryPressure(std::string_view text) {
  std::optional<double> some, full;
  for (std::string_view line : splitLines(text)) {
    std::vector<std::string_view> f = splitFields(line);
    if (f.size() < 2 || (f[0] != "some" && f[0] != "full")) continue;
    std::optional<double>& slot = f[0] == "some" ? some : full;
    if (slot) continue;  // the first line of each kind counts
    for (std::size_t i = 1; i < f.size(); ++i) {
      if (!f[i].starts_with("avg10=")) continue;
      std::optional<double> share = parseDecimal(f[i].substr(6));
      if (share && *share >= 0 && *share <= 100) slot = share;
      break;
    }
  }
  if (!some || !full) return std::nullopt;
  return MemoryStall{*some, *full};
}

}  // namespace dorvik::sysinfo::procfs
