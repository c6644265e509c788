#include <algorithm>
#include <array>

#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;

namespace {

// What firmware leaves in DMI fields nobody filled in, compared in lower case.
constexpr std::array<std::string_view, 13> kDmiPlaceholders{
    "to be filled by o.e.m.",
    "to be filled by oem",
    "system product name",
    "system manufacturer",
    "system name",
    "default string",
    "not applicable",
    "not specified",
    "none",
    "o.e.m.",
    "oem",
    "unknown",
    "n/a",
};

// Trimmed, with every run of blanks and tabs inside made one blank.
std::string squeezed(std::string_view value) {
  std::string out;
  for (char c : trim(value)) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out.push_back(blank ? ' ' : c);
  }
  return out;
}

}  // namespace

std::string dmiField(std::string_view text) {
  std::vector<std::string_view> lines = splitLines(text);
  std::string value = lines.empty() ? std::string() : squeezed(lines.front());
  const std::string lower = asciiLower(value);
  if (std::find(kDmiPlaceholders.begin(), kDmiPlaceholders.end(), lower) != kDmiPlaceholders.end()) return {};
  return value;
}

std::string dmiModel(std::string_view vendor, std::string_view product) {
  if (vendor.empty()) return std::string(product);
  if (product.empty()) return std::string(vendor);
  // "HP" with "HP EliteBook 840 G8": the maker is said once.
  if (asciiLower(product).starts_with(asciiLower(vendor))) return std::string(product);
  return std::string(vendor) + " " + std::string(product);
}

std::string deviceTreeModel(std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  return squeezed(text);
}

CpuInfoModel parseCpuInfoModel(std::string_view text) {
  std::string modelName, hardware, processor;
  CpuInfoModel result;
  for (std::string_view line : splitLines(text)) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, colon));
    std::string value = squeezed(line.substr(colon + 1));
    if (value.empty()) continue;
    if (key == "model name" && modelName.empty()) modelName = std::move(value);
    else if (key == "Hardware" && hardware.empty()) hardware = std::move(value);
    // Old Arm kernels name the core here; x86's "processor" (lower case) is a number.
    else if (key == "Processor" && processor.empty()) processor = std::move(value);
    else if (key == "Model" && result.board.empty()) result.board = std::move(value);
  }
  result.cpu = !modelName.empty() ? modelName : !hardware.empty() ? hardware : processor;
  return result;
}

}  // namespace dorvik::sysinfo::procfs
