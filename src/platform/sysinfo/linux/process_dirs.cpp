/*
 * Lists a proc directory and keeps the entries that are directories named by a number. Failing to
 * open it gives an error, while an entry that does not qualify is just skipped.
 */
#include "platform/sysinfo/linux/process_dirs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/errno_text.hpp"
#include "platform/sysinfo/linux/files.hpp"
#include "platform/sysinfo/linux/parsers.hpp"

namespace dorvik::sysinfo::procfs {

Result<std::vector<std::int64_t>> listProcessDirs(const std::string& procDir) {
  using Pids = std::vector<std::int64_t>;
  int fd = ::open(procDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure<Pids>(Error("open " + procDir + ": " + errnoPhrase(errno)));
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    // Saved first, since close may overwrite errno. The descriptor is still ours here; after a
    // successful fdopendir it belongs to the stream, and closedir closes both.
    const int err = errno;
    ::close(fd);
    return failure<Pids>(Error("open " + procDir + ": " + errnoPhrase(err)));
  }
  Pids pids;
  pids.reserve(512);
  while (dirent* entry = ::readdir(dir)) {
    if (!isProcessDirName(entry->d_name)) continue;
    const std::optional<std::uint64_t> pid = parseU64(entry->d_name);
    // Digits alone do not ensure a fit; this keeps the cast to int64 below in range.
    if (!pid || *pid > INT64_MAX) continue;
    const bool isDir = entry->d_type == DT_DIR || ((entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) &&
                                                   isDirectory(procDir + "/" + entry->d_name));
    if (isDir) pids.push_back(static_cast<std::int64_t>(*pid));
  }
  ::closedir(dir);
  return success(std::move(pids));
}

}  // namespace dorvik::sysinfo::procfs
