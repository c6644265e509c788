#pragma once
// Passwords against bcrypt hashes, with the system's crypt library (libxcrypt): the hashing
// is never ours. Checks that succeeded are remembered by a digest of what was checked, since
// one bcrypt check costs tens of milliseconds and Prometheus sends the same password on every
// scrape.
#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::http {

// "$2a$", "$2b$" or "$2y$", a two-digit cost from 04 to 31, "$", and 53 characters of
// bcrypt's base-64 alphabet: salt and hash.
bool isBcryptHash(std::string_view hash);

// Whether `password` hashes to `hash`, compared in constant time. False for a hash that is
// not bcrypt and for a password with a NUL byte.
bool bcryptMatches(std::string_view password, const std::string& hash);

// A well-formed bcrypt hash of the form and cost of `like` (a bcrypt hash; cost 10 when it is
// none) and a salt of its own: checked for a user that does not exist, it costs what a check
// of a user's own hash does, so the time of the answer does not tell whether the user exists.
std::string standInHash(std::string_view like);

class PasswordChecker {
 public:
  // False at once for a `hash` that is not bcrypt.
  bool matches(std::string_view user, std::string_view password, const std::string& hash);

 private:
  using Digest = std::array<unsigned char, 32>;
  static constexpr std::size_t kRemembered = 64;
  std::mutex mu_;
  std::vector<Digest> good_;  // the most recent last
};

}  // namespace dorvik::http
