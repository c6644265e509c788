#include "format/printed.hpp"

#include <cstdio>

namespace dorvik {

std::string printed(const char* format, double v) {
  char small[32];
  const int n = std::snprintf(small, sizeof small, format, v);
  if (n <= 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, v);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace dorvik
