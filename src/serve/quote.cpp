#include "serve/quote.hpp"

#include <cstdio>

namespace dorvik::serve {

std::string quoteForMessage(std::string_view text) {
  constexpr std::size_t kMostShown = 64;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kMostShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (text.size() > kMostShown) out += "...";
  return out;
}

}  // namespace dorvik::serve
