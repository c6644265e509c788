#include "format/bytes.hpp"

#include "format/printed.hpp"

namespace dorvik {

namespace {

constexpr double kKiB = 1024.0;
constexpr double kMiB = kKiB * 1024.0;
constexpr double kGiB = kMiB * 1024.0;
constexpr double kTiB = kGiB * 1024.0;
constexpr std::uint64_t kKiBInt = 1024;
constexpr std::uint64_t kMiBInt = kKiBInt << 10;
constexpr std::uint64_t kGiBInt = kMiBInt << 10;
constexpr std::uint64_t kTiBInt = kGiBInt << 10;

// The one-letter units of the short and compact byte formats.
std::string unitBytes(std::uint64_t v, const char* format) {
  const double d = static_cast<double>(v);
  if (v >= kTiBInt) return printed(format, d / kTiB) + 'T';
  if (v >= kGiBInt) return printed(format, d / kGiB) + 'G';
  if (v >= kMiBInt) return printed(format, d / kMiB) + 'M';
  if (v >= kKiBInt) return printed(format, d / kKiB) + 'K';
  return std::to_string(v);
}

}  // namespace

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

std::string humanBytesShort(std::uint64_t v) { return unitBytes(v, "%.0f"); }

std::string humanBytesCompact(std::uint64_t v) { return unitBytes(v, "%.1f"); }

}  // namespace dorvik
