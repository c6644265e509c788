/*
 * Wraps the POSIX calls for reading a file, listing a directory and testing for one. Failures of
 * the first two come back as results whose text names the path and the system's reason.
 * Descriptors are closed on each return path.
 */
#include "platform/sysinfo/linux/files.hpp"
#include "platform/errno_text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace dorvik::sysinfo::procfs {

Result<std::string> readFile(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failure<std::string>(Error("open " + path + ": " + errnoPhrase(errno)));
  // Files under /proc report a size of 0: read until the end.
  std::string text;
  char buf[16 * 1024];
  while (text.size() < limit) {
    // Asking for no more than the remaining allowance keeps the text from ever exceeding the
    // limit.
    ssize_t got = ::read(fd, buf, std::min(sizeof buf, limit - text.size()));
    if (got > 0) {
      text.append(buf, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) break;
    // A signal interrupted the read before any data came; it is simply retried.
    if (errno == EINTR) continue;
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return failure<std::string>(Error("read " + path + ": " + errnoPhrase(err)));
  }
  ::close(fd);
  return success(std::move(text));
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure<std::vector<std::string>>(Error("open " + path + ": " + errnoPhrase(errno)));
  // On success the stream owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    ::close(fd);
    return failure<std::vector<std::string>>(Error("open " + path + ": " + errnoPhrase(err)));
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  ::closedir(dir);
  return success(std::move(names));
}

bool isDirectory(const std::string& path) {
  // A failing stat, as for a path that doesn't exist, gives false.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace dorvik::sysinfo::procfs
