/*
 * Turns text into numbers strictly: the input must be a number from its first character to its
 * last, so blanks, stray characters and values out of range yield nothing. The signed reader
 * strips the sign, hands the digits to the unsigned one and then checks the range. The decimal
 * reader scans the text itself, in the order sign, integer digits, fraction, exponent.
 */
#include <cmath>

#include "platform/sysinfo/linux_parsers.hpp"

namespace dorvik::sysinfo::procfs {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint64_t> parseU64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the next line cannot wrap. With value 1844674407370955161, a
    // digit 5 passes and gives UINT64_MAX, while a digit 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int64_t> parseI64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::optional<std::uint64_t> magnitude = parseU64(text);
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (*magnitude > kMax + 1) return std::nullopt;
    // This magnitude, 2^63, has no positive int64 counterpart, so the cast and negation below
    // cannot produce it.
    if (*magnitude == kMax + 1) return INT64_MIN;
    return -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<double> parseDecimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Integer digits accumulate as a real (no overflow); fraction digits as an integer that is
  // divided once, which keeps short fractions such as "0.52" exact to the last bit.
  double whole = 0;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) {
    whole = whole * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  std::uint64_t fraction = 0;
  int fractionDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) {
      // Eighteen digits always fit the integer; later ones are dropped but still consumed and
      // counted.
      if (fractionDigits < 18) {
        fraction = fraction * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++fractionDigits;
      }
      ++i;
      ++digits;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (digits == 0) return std::nullopt;
  double value = whole + (fractionDigits > 0 ? static_cast<double>(fraction) / std::pow(10.0, fractionDigits) : 0.0);
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    std::size_t expStart = i;
    int exponent = 0;
    while (i < text.size() && isDigit(text[i])) {
      // Growth stops at 99999 at most, so a long exponent cannot overflow the int.
      if (exponent < 10000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == expStart) return std::nullopt;
    value *= std::pow(10.0, expNegative ? -exponent : exponent);
  }
  if (i != text.size() || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace dorvik::sysinfo::procfs
