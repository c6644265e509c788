/*
 * Reads the figures of single processes, and the uptime, out of proc text already in memory. The
 * stat line is walked field by field and left at the last figure wanted; the other readers cut out
 * the few fields they need. Figures go through strict number readers, so a missing or malformed
 * one makes the whole result empty rather than partly filled. No state is kept between calls.
 */
#include <algorithm>

#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/saturating.hpp"
#include "platform/text.hpp"

namespace dorvik::sysinfo::procfs {
using namespace text;

namespace {

// Fields after the name, counted from the state (field 3 of the line).
constexpr std::size_t kFlags = 9 - 3;
constexpr std::size_t kUtime = 14 - 3;
constexpr std::size_t kStime = 15 - 3;
constexpr std::size_t kThreads = 20 - 3;
constexpr std::size_t kStartTime = 22 - 3;
constexpr std::size_t kVsize = 23 - 3;
constexpr std::size_t kRss = 24 - 3;

constexpr std::uint64_t kKernelThreadFlag = 0x00200000;

}  // namespace

std::optional<ProcStat> parseProcPidStat(std::string_view text) {
  // The name may hold blanks, parentheses and any other byte but NUL: only the last ")" ends it.
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  // The order is checked too: in ")(" both are found, yet there is no name between them.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;

  ProcStat stat;
  // A view into the caller's text, so that buffer must outlive the returned record.
  stat.name = text.substr(open + 1, close - open - 1);
  std::string_view rest = text.substr(close + 1);
  std::uint64_t utime = 0, stime = 0;
  std::size_t index = 0;
  bool complete = false;
  // Ends only once the resident set has been read, so that must remain the highest index handled;
  // fields after it are never looked at.
  while (!complete) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    // A newline ends a field but is not skipped like a blank. Once it is reached, each further
    // field is empty, and the next numeric index refuses the line.
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    if (index == kFlags) {
      std::optional<std::uint64_t> v = parseU64(field);
      if (!v) return std::nullopt;
      stat.kernelThread = (*v & kKernelThreadFlag) != 0;
    } else if (index == kUtime || index == kStime || index == kStartTime) {
      std::optional<std::uint64_t> v = parseU64(field);
      if (!v) return std::nullopt;
      (index == kUtime ? utime : index == kStime ? stime : stat.startTicks) = *v;
    } else if (index == kVsize) {
      std::optional<std::uint64_t> v = parseU64(field);
      if (!v) return std::nullopt;
      stat.virtualBytes = *v;
    } else if (index == kThreads) {
      std::optional<std::int64_t> v = parseI64(field);
      if (!v) return std::nullopt;
      stat.threads = *v;
    } else if (index == kRss) {
      // Printed signed; a negative count is no resident set.
      std::optional<std::int64_t> v = parseI64(field);
      if (!v) return std::nullopt;
      stat.rssPages = *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
      complete = true;
    }
    ++index;
  }
  stat.cpuTicks = saturatingAdd(utime, stime);
  return stat;
}

// Cuts at the first blank instead of splitting the whole line. Empty text or a leading blank
// leaves an empty field, which is refused.
std::optional<std::uint64_t> parseSchedstatRuntime(std::string_view text) {
  const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
  return parseU64(text.substr(0, end));
}

std::optional<std::array<std::uint64_t, 3>> parseSchedstat(std::string_view text) {
  std::vector<std::string_view> fields = splitFields(text);
  if (fields.size() < 3) return std::nullopt;
  std::array<std::uint64_t, 3> figures{};
  for (std::size_t i = 0; i < 3; ++i) {
    std::optional<std::uint64_t> v = parseU64(fields[i]);
    if (!v) return std::nullopt;
    figures[i] = *v;
  }
  return figures;
}

// Works in integers, so no digit is lost to rounding: "12.34" gives 12 * 1000000000 + 3 *
// 100000000 + 4 * 10000000 = 12340000000.
std::optional<std::uint64_t> parseUptimeNanos(std::string_view text) {
  std::vector<std::string_view> fields = splitFields(text);
  if (fields.empty()) return std::nullopt;
  std::string_view seconds = fields.front();
  std::string_view fraction;
  if (const std::size_t dot = seconds.find('.'); dot != std::string_view::npos) {
    fraction = seconds.substr(dot + 1);
    seconds = seconds.substr(0, dot);
  }
  std::optional<std::uint64_t> whole = parseU64(seconds);
  if (!whole || *whole > UINT64_MAX / 1000000000u) return std::nullopt;
  std::uint64_t nanos = 0, scale = 100000000u;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    nanos += static_cast<std::uint64_t>(c - '0') * scale;
    // Reaches 0 after nine digits, so further ones add nothing but must still be digits.
    scale /= 10;
  }
  return *whole * 1000000000u + nanos;
}

std::optional<std::uint64_t> parseMaxOpenFiles(std::string_view text) {
  // "Max open files            1024                 1048576              files"
  constexpr std::string_view kKey = "Max open files";
  for (std::string_view line : splitLines(text)) {
    if (!line.starts_with(kKey)) continue;
    // The key holds blanks itself and is cut off before splitting; otherwise the first field would
    // be "Max" and not the soft limit.
    std::vector<std::string_view> f = splitFields(line.substr(kKey.size()));
    if (f.empty()) return std::nullopt;
    if (f[0] == "unlimited") return 0;
    // The first line with the key decides, even when its value is malformed.
    return parseU64(f[0]);
  }
  return std::nullopt;
}

}  // namespace dorvik::sysinfo::procfs
