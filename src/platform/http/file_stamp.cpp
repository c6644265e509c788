#include "platform/http/file_stamp.hpp"
#include "platform/errno_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvik::http {
namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
#if defined(__APPLE__)
  const std::int64_t modified = nanoseconds(st.st_mtimespec);
  const std::int64_t changed = nanoseconds(st.st_ctimespec);
#else
  const std::int64_t modified = nanoseconds(st.st_mtim);
  const std::int64_t changed = nanoseconds(st.st_ctim);
#endif
  stamp.changedNs = modified > changed ? modified : changed;
  return stamp;
}

Result<std::string> readSmallFile(const std::string& path, std::size_t most) {
  // Not blocking at the open: a FIFO put in the file's place would hold the caller (the
  // server's one thread, on a re-read) until something wrote to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failure<std::string>(Error(errnoText(errno)));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failure<std::string>(Error("not a regular file"));
  }
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      return failure<std::string>(Error(errnoText(saved)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > most) {
      ::close(fd);
      return failure<std::string>(Error("larger than " + std::to_string(most) + " bytes"));
    }
  }
  ::close(fd);
  return success(std::move(text));
}

}  // namespace dorvik::http
