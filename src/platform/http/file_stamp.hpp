#pragma once
// A file's identity and last change, to tell cheaply whether it must be read again, and a
// bounded read of a small file (a configuration, a certificate).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace dorvik::http {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t changedNs = 0;  // the later of the content's and the inode's change

  bool operator==(const FileStamp&) const = default;
};

// Nothing when the file cannot be looked at (missing, no permission).
std::optional<FileStamp> stampOf(const std::string& path);

// The whole file, when it is a regular file of at most `most` bytes. The error is the reason
// alone ("No such file or directory"), for the caller to say which file it is.
Result<std::string> readSmallFile(const std::string& path, std::size_t most);

}  // namespace dorvik::http
