#include "view/palette.hpp"

#include <cmath>
#include <cstdio>

namespace dorvik {

const term::Style titleStyle{"#C79FD7", true};
const term::Style subtleStyle{"#737373", false};
const term::Style warnStyle{"#FFD75F", false};
const term::Style dangerStyle{"#FF5F5F", true};
const term::Style okStyle{"#A5D6A7", false};
const term::Style lineStyle{"#404040", false};
const term::Style hatStyle{"#FF4D4D", false};
const term::Style primaryStyle{"#BD93F9", false};

namespace {

constexpr int kBarCells = 16;
constexpr double kKiB = 1024.0;
constexpr double kMiB = kKiB * 1024.0;
constexpr double kGiB = kMiB * 1024.0;
constexpr double kTiB = kGiB * 1024.0;
constexpr std::uint64_t kKiBInt = 1024;
constexpr std::uint64_t kMiBInt = kKiBInt << 10;
constexpr std::uint64_t kGiBInt = kMiBInt << 10;
constexpr std::uint64_t kTiBInt = kGiBInt << 10;

template <typename... Args>
std::string printed(const char* format, Args... args) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  // Only an absurd rate (%.0f of 1e300) is this long; print it whole all the same.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The one-letter units of the short and compact byte formats.
std::string unitBytes(std::uint64_t v, const char* format) {
  const double d = static_cast<double>(v);
  if (v >= kTiBInt) return printed(format, d / kTiB, 'T');
  if (v >= kGiBInt) return printed(format, d / kGiB, 'G');
  if (v >= kMiBInt) return printed(format, d / kMiB, 'M');
  if (v >= kKiBInt) return printed(format, d / kKiB, 'K');
  return std::to_string(v);
}

}  // namespace

std::string progressBar(double percent) {
  // NaN would make the cell count undefined; a missing reading shows as an empty bar.
  if (std::isnan(percent) || percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int filled = static_cast<int>(percent / 100 * kBarCells);
  std::string bar;
  bar.reserve(kBarCells * 3);
  for (int i = 0; i < kBarCells; ++i) bar += i < filled ? "\u2588" : "\u2591";
  return colorizePercent(percent, bar);
}

std::string colorizePercent(double percent, std::string_view s) {
  if (percent >= 85) return dangerStyle.render(s);
  if (percent >= 60) return warnStyle.render(s);
  return okStyle.render(s);
}

std::string formatRate(double mb) {
  if (mb < 0.01) return "0 MB/s";
  if (mb < 1) return printed("%.2f MB/s", mb);
  if (mb < 10) return printed("%.1f MB/s", mb);
  return printed("%.0f MB/s", mb);
}

std::string humanBytes(std::uint64_t v) {
  const double d = static_cast<double>(v);
  if (v > kTiBInt) return printed("%.1f TB", d / kTiB);
  if (v > kGiBInt) return printed("%.1f GB", d / kGiB);
  if (v > kMiBInt) return printed("%.1f MB", d / kMiB);
  if (v > kKiBInt) return printed("%.1f KB", d / kKiB);
  return std::to_string(v) + " B";
}

std::string humanBytesShort(std::uint64_t v) { return unitBytes(v, "%.0f%c"); }

std::string humanBytesCompact(std::uint64_t v) { return unitBytes(v, "%.1f%c"); }

}  // namespace dorvik
