/*
 * Cuts kernel text fields to their real length and works out the uptime, without any system call.
 */
#include "platform/sysinfo/darwin_portable/host.hpp"

#include <cstring>

namespace dorvik::sysinfo::darwin {

std::string boundedText(const char* field, std::size_t capacity) {
  if (field == nullptr) return "";
  // A field filled to its last byte has no NUL; the whole capacity is then the text.
  const void* nul = std::memchr(field, '\0', capacity);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : capacity;
  return std::string(field, length);
}

std::uint64_t secondsSinceBoot(std::int64_t bootSeconds, std::int64_t nowSeconds) {
  // A zero or negative boot time also gives 0.
  if (bootSeconds <= 0 || nowSeconds <= bootSeconds) return 0;
  return static_cast<std::uint64_t>(nowSeconds) - static_cast<std::uint64_t>(bootSeconds);
}

}  // namespace dorvik::sysinfo::darwin
