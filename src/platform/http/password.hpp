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

class PasswordChecker {
 public:
  // `hash` may be empty (a user that does not exist): the check then costs what a real one
  // does, against a hash no password matches, and fails.
  bool matches(std::string_view user, std::string_view password, const std::string& hash);

 private:
  using Digest = std::array<unsigned char, 32>;
  static constexpr std::size_t kRemembered = 64;
  std::mutex mu_;
  std::vector<Digest> good_;  // the most recent last
};

}  // namespace dorvik::http
