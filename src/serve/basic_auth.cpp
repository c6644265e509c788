#include "serve/basic_auth.hpp"

#include <cstdint>

namespace dorvik::serve {
namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base 64 with its padding; nothing when a byte is out of the alphabet.
std::optional<std::string> decodeBase64(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '=') {
      if (i + 2 < in.size()) return std::nullopt;  // only the last two may be padding
      ++padding;
      bits <<= 6;
    } else {
      const int v = base64Value(in[i]);
      if (v < 0 || padding > 0) return std::nullopt;
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
    }
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xff);
      out += static_cast<char>((bits >> 8) & 0xff);
      out += static_cast<char>(bits & 0xff);
      bits = 0;
      count = 0;
    }
  }
  out.resize(out.size() - padding);
  return out;
}

}  // namespace

std::optional<Credentials> parseBasicAuthorization(std::string_view header) {
  constexpr std::string_view kScheme = "basic ";
  if (header.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = header[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return std::nullopt;
  }
  std::string_view encoded = header.substr(kScheme.size());
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  const std::optional<std::string> decoded = decodeBase64(encoded);
  if (!decoded) return std::nullopt;
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return Credentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

bool BasicAuth::allows(const std::optional<std::string>& header, const std::map<std::string, std::string>& users) {
  if (!header) return false;
  const std::optional<Credentials> given = parseBasicAuthorization(*header);
  if (!given) return false;
  const auto found = users.find(given->user);
  if (found != users.end()) return checker_.matches(given->user, given->password, found->second);
  // A user that does not exist costs one bcrypt check at the users' own cost (the highest
  // where they differ), as a wrong password does, and fails.
  std::string_view costliest;
  for (const auto& [name, hash] : users) {
    if (http::isBcryptHash(hash) && (costliest.empty() || hash.substr(4, 2) > costliest.substr(4, 2))) {
      costliest = hash;
    }
  }
  (void)http::bcryptMatches(given->password, http::standInHash(costliest));
  return false;
}

}  // namespace dorvik::serve
