#pragma once
// Text helpers for reading tool output and kernel files: trimming, ASCII lower case,
// splitting into pieces, lines and fields, and numbers that fill a whole text. Every one
// accepts any bytes; none reads out of range, throws, or allocates from a number it reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::text {

// The six ASCII white-space bytes of the "C" locale. Other bytes, UTF-8 spaces included,
// are no white space here.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Without leading and trailing white space.
inline std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Without every leading and trailing character that is in `set`.
inline std::string_view trimChars(std::string_view s, std::string_view set) {
  while (!s.empty() && set.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && set.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

inline bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Lower-cases the ASCII letters only: the labels and words looked for are ASCII, and other
// bytes (UTF-8 included) pass through unchanged, whatever the locale.
std::string asciiLower(std::string_view s);

// Splits at every `sep`: n separators give n + 1 pieces, so "" gives one empty piece and a
// trailing separator a last empty one.
std::vector<std::string_view> split(std::string_view s, char sep);

// The lines of a file's text without their "\n": a last line without one counts too, but a
// final "\n" starts no empty line, and "" has no lines.
std::vector<std::string_view> splitLines(std::string_view s);

// The runs of non-white-space; no empty fields.
std::vector<std::string_view> splitFields(std::string_view s);

// Calls fn(line) for the pieces of split(s, '\n'), in order, until fn returns false; for
// readers that stop early on long output.
template <class Fn>
void forEachLine(std::string_view s, Fn&& fn) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = s.find('\n', start);
    const std::string_view line = pos == std::string_view::npos ? s.substr(start) : s.substr(start, pos - start);
    if (!fn(line)) return;
    if (pos == std::string_view::npos) return;
    start = pos + 1;
  }
}

// ---- numbers: each fills the whole text; no blanks, nothing else around it ----

// Decimal digits only, no sign; nothing when empty or too large for 64 bits.
std::optional<std::uint64_t> parseU64(std::string_view s);

// An optional "-" or "+" and decimal digits; nothing when it does not fit 64 bits.
std::optional<std::int64_t> parseI64(std::string_view s);

// A finite decimal real in C syntax ("12.5", "-3", "+1e3", ".5", "5."), read by strtod, so
// correctly rounded. "inf", "nan" and hexadecimal are refused, and so is a value too large
// for a double; one too small for it reads as 0 or a subnormal.
std::optional<double> parseReal(std::string_view s);

// The same decimal syntax, and also the infinities ("inf", "-Infinity", any case); NaN is
// refused, since it would poison every sum it enters. A value too large for a double is
// refused. Read by from_chars where the library has it, which also refuses a non-zero value
// so small that it rounds to 0 ("1e-400"); without it (Apple's libc++) strtod reads that as 0.
std::optional<double> parseRealOrInfinity(std::string_view s);

// The decimal syntax of parseReal, read digit by digit without the C library or its locale:
// the integer digits as a real, at most 18 fraction digits as one integer divided once, the
// exponent applied with pow. A fraction alone ("0.52") comes out correctly rounded, but the
// sum with a whole part may be off in the last bit ("1.14"), so it is not always parseReal's
// value; and a zero with an exponent beyond the double's range ("0e400") is refused.
std::optional<double> parseDecimal(std::string_view s);

}  // namespace dorvik::text
