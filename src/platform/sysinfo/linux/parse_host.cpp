#include <cmath>

#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;

namespace {

// A shell-style value: "quoted", 'quoted' or bare; backslash escapes inside double quotes.
std::string unquote(std::string_view value) {
  value = trim(value);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out.push_back(value[i]);
    }
    return out;
  }
  return std::string(value);
}

}  // namespace

OsRelease parseOsRelease(std::string_view text) {
  OsRelease result;
  for (std::string_view line : splitLines(text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    if (key == "ID") result.id = unquote(line.substr(eq + 1));
    else if (key == "VERSION_ID") result.versionId = unquote(line.substr(eq + 1));
    else if (key == "PRETTY_NAME") result.prettyName = unquote(line.substr(eq + 1));
  }
  return result;
}

Result<std::uint64_t> parseUptime(std::string_view text) {
  std::vector<std::string_view> fields = splitFields(text);
  if (fields.empty()) return failure<std::uint64_t>(Error("uptime: empty file"));
  std::optional<double> seconds = parseDecimal(fields.front());
  if (!seconds || *seconds < 0) {
    return failure<std::uint64_t>(Error("uptime: not a number of seconds"));
  }
  // 2^64 as a real: anything at or above it does not fit.
  if (*seconds >= 18446744073709551616.0) return success<std::uint64_t>(UINT64_MAX);
  return success(static_cast<std::uint64_t>(std::trunc(*seconds)));
}

std::string parseHostname(std::string_view text) {
  std::vector<std::string_view> lines = splitLines(text);
  return lines.empty() ? std::string() : std::string(trim(lines.front()));
}

bool isProcessDirName(std::string_view name) { return parseU64(name).has_value(); }

}  // namespace dorvik::sysinfo::procfs
