#pragma once
// Reading the small text files of /proc and /sys. Every descriptor is close-on-exec, since
// the runner starts children from other threads at the same time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace dorvik::sysinfo::procfs {

// Sizes of files in bytes, so that a limit is counted in std::size_t from its first factor.
inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;

// The whole file, at most `limit` bytes of it (the rest is ignored).
Result<std::string> readFile(const std::string& path, std::size_t limit = 4 * kMiB);

// The names in a directory, "." and ".." left out, in no particular order.
Result<std::vector<std::string>> listDirectory(const std::string& path);

// `dir` and each of `names` joined by "/", built in one string.
template <class... Names>
std::string joinPath(std::string_view dir, const Names&... names) {
  std::string path;
  path.reserve(dir.size() + (std::string_view(names).size() + ... + 0) + sizeof...(names));
  path.append(dir);
  ((path += '/', path.append(std::string_view(names))), ...);
  return path;
}

// Whether `path` is a directory (a symbolic link to one counts).
bool isDirectory(const std::string& path);

}  // namespace dorvik::sysinfo::procfs
