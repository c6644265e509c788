#pragma once
// Reading the small text files of /proc and /sys. Every descriptor is close-on-exec, since
// the runner starts children from other threads at the same time.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace dorvik::sysinfo::procfs {

// The whole file, at most `limit` bytes of it (the rest is ignored).
Result<std::string> readFile(const std::string& path, std::size_t limit = 4u * 1024u * 1024u);

// The names in a directory, "." and ".." left out, in no particular order.
Result<std::vector<std::string>> listDirectory(const std::string& path);

// Whether `path` is a directory (a symbolic link to one counts).
bool isDirectory(const std::string& path);

// errno as a text in the style of the other errors ("no such file or directory").
std::string errnoText(int err);

}  // namespace dorvik::sysinfo::procfs
