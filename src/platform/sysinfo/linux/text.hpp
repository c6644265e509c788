#pragma once
// Splitting file text into lines and fields without copying.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::sysinfo::procfs {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of `text` without their "\n"; a last line without one counts too.
std::vector<std::string_view> splitLines(std::string_view text);
// The blank-separated fields of one line.
std::vector<std::string_view> splitFields(std::string_view line);

inline bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Unsigned sums and products that stop at the largest value instead of wrapping.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
inline std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
  return (b != 0 && a > UINT64_MAX / b) ? UINT64_MAX : a * b;
}
inline std::uint64_t saturatingSub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace dorvik::sysinfo::procfs
