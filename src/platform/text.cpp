/*
 * Breaks text into pieces and reads numbers that must fill the whole of the text they are given.
 * The splitters copy no characters: they return views into the caller's buffer, which must outlive
 * them. The number readers report bad input as an empty optional instead of throwing, and none
 * skips blanks. Signed integers are read as a sign plus an unsigned magnitude, while the three
 * real readers differ in how they convert and in which values they accept.
 */
#include "platform/text.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace dorvik::text {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      pieces.push_back(s.substr(start));
      return pieces;
    }
    pieces.push_back(s.substr(start, at - start));
    // After a trailing separator start equals s.size(), where substr is still valid and yields the
    // last empty piece.
    start = at + 1;
  }
}

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    lines.push_back(s.substr(start, end - start));
    // With no newline left, end is s.size() and start moves one past it, which ends the loop. For
    // "a\n" start becomes 2, the size, so no empty line follows.
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> splitFields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    // The run is empty only when trailing white space reached the end of the text.
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::optional<std::uint64_t> parseU64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. At value
    // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX; a digit 6 lowers the limit to
    // ...160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int64_t> parseI64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // parseU64 refuses an empty text and any sign, so "-" and "+-5" fail here.
  std::optional<std::uint64_t> magnitude = parseU64(s);
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (*magnitude > kMax + 1) return std::nullopt;
    // This magnitude, 2^63, has no positive int64_t counterpart to negate, so the minimum is
    // returned directly.
    if (*magnitude == kMax + 1) return INT64_MIN;
    return -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<double> parseReal(std::string_view s) {
  if (s.empty() || isSpace(s.front())) return std::nullopt;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!ok) return std::nullopt;  // also keeps strtod away from hex, inf and nan
  }
  std::string copy(s);  // strtod needs a terminated text
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  // Texts such as "1-2" or "1e" pass the character filter, but strtod stops early in them;
  // overflow shows up as an infinity.
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> parseRealOrInfinity(std::string_view s) {
  if (s.empty() || isSpace(s.front())) return std::nullopt;
  // cppcheck-suppress containerOutOfBounds ; the line above returned on an empty text
  if (s.front() == '+') {
    s.remove_prefix(1);
    // from_chars takes no leading "+", so it is removed above; a second sign must be refused here,
    // or "+-5" would read as -5.
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  }
  double v = 0;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
#else
  // strtod needs a terminated copy; with the "C" numeric locale it reads the same decimal
  // syntax. Hexadecimal is refused, as from_chars refuses it.
  if (s.find_first_of("xX") != std::string_view::npos) return std::nullopt;
  std::string copy(s);
  char* end = nullptr;
  errno = 0;
  v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // ERANGE can also mean underflow, so only an infinite result is refused; a written "inf" sets no
  // ERANGE and passes.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
#endif
  if (std::isnan(v)) return std::nullopt;
  return v;
}

std::optional<double> parseDecimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Integer digits accumulate as a real (no overflow); fraction digits as an integer that is
  // divided once, which keeps short fractions such as "0.52" exact to the last bit.
  double whole = 0;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) {
    whole = whole * 10 + (s[i] - '0');
    ++i;
    ++digits;
  }
  std::uint64_t fraction = 0;
  int fractionDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) {
      // Eighteen digits always fit in 64 bits; later ones are consumed and counted but do not
      // change the value.
      if (fractionDigits < 18) {
        fraction = fraction * 10 + static_cast<std::uint64_t>(s[i] - '0');
        ++fractionDigits;
      }
      ++i;
      ++digits;
    }
  }
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
  if (digits == 0) return std::nullopt;
  double value = whole + (fractionDigits > 0 ? static_cast<double>(fraction) / std::pow(10.0, fractionDigits) : 0.0);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      expNegative = s[i] == '-';
      ++i;
    }
    std::size_t expStart = i;
    int exponent = 0;
    while (i < s.size() && isDigit(s[i])) {
      // Stops growing at 10000 or more, so the int stays below 100000 however many digits follow.
      // "12.5e1" gives 12 + 5/10, then times 10, which is 125.
      if (exponent < 10000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == expStart) return std::nullopt;
    value *= std::pow(10.0, expNegative ? -exponent : exponent);
  }
  if (i != s.size() || !std::isfinite(value)) return std::nullopt;
  // The sign comes last, so "-0" yields negative zero.
  return negative ? -value : value;
}

}  // namespace dorvik::text
