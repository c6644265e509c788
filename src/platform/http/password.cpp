#include "platform/http/password.hpp"

// libxcrypt's header as built for glibc takes glibc's __THROW as given; where the C library
// has none (the macOS compile check reads Debian's header), it stands for nothing.
#ifndef __THROW
#define __THROW
#define DORVIK_THROW_DEFINED
#endif
#include <crypt.h>
#ifdef DORVIK_THROW_DEFINED
#undef __THROW
#undef DORVIK_THROW_DEFINED
#endif
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace dorvik::http {
namespace {

bool isBcryptAlphabet(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

// The hash of "nobody" at the lowest cost, made by libxcrypt: what a user that does not
// exist is checked against, at the cost of the real users' hashes. Its password is no secret:
// that check's result is never taken.
constexpr const char* kNobody = "$2b$04$sHBypzZHdYHHZMJsOyxTXezfekGVAgRlOqEZDUNJwwML8/dcb3ra6";

}  // namespace

bool isBcryptHash(std::string_view h) {
  if (h.size() != 60 || h[0] != '$' || h[1] != '2' || h[3] != '$' || h[6] != '$') return false;
  if (h[2] != 'a' && h[2] != 'b' && h[2] != 'y') return false;
  if (h[4] < '0' || h[4] > '3' || h[5] < '0' || h[5] > '9') return false;
  const int cost = (h[4] - '0') * 10 + (h[5] - '0');
  if (cost < 4 || cost > 31) return false;
  return std::all_of(h.begin() + 7, h.end(), isBcryptAlphabet);
}

bool bcryptMatches(std::string_view password, const std::string& hash) {
  if (!isBcryptHash(hash) || password.find('\0') != std::string_view::npos) return false;
  const std::string phrase(password);
  auto data = std::make_unique<crypt_data>();
  const char* got = crypt_rn(phrase.c_str(), hash.c_str(), data.get(), sizeof(crypt_data));
  if (got == nullptr) return false;
  const std::string_view computed(got);
  return computed.size() == hash.size() && CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}

std::string standInHash(std::string_view like) {
  std::string hash(kNobody);
  // The form and the cost are the first seven characters ("$2b$10$"); the salt and digest
  // after them stay those of a real hash, so the check runs whole.
  hash.replace(0, 7, isBcryptHash(like) ? like.substr(0, 7) : std::string_view("$2b$10$"));
  return hash;
}

bool PasswordChecker::matches(std::string_view user, std::string_view password, const std::string& hash) {
  if (!isBcryptHash(hash)) return false;
  // The digest covers the hash too, so a changed hash is checked afresh.
  Digest digest{};
  unsigned int length = 0;
  const std::string input = std::string(user) + '\0' + hash + '\0' + std::string(password);
  const bool digested = EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1;
  if (digested) {
    std::lock_guard<std::mutex> lock(mu_);
    bool seen = false;
    for (const Digest& d : good_) seen |= CRYPTO_memcmp(d.data(), digest.data(), digest.size()) == 0;
    if (seen) return true;
  }
  const bool ok = bcryptMatches(password, hash);
  if (ok && digested) {
    std::lock_guard<std::mutex> lock(mu_);
    if (good_.size() >= kRemembered) good_.erase(good_.begin());
    good_.push_back(digest);
  }
  return ok;
}

}  // namespace dorvik::http
