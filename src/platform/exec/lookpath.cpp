#include "platform/exec/lookpath.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace dorvik::exec {

bool isExecutableFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> findExecutable(std::string_view name, std::string_view searchPath) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (isExecutableFile(path)) return path;
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    std::string_view dir = searchPath.substr(start, end - start);
    start = end + 1;
    // Relative entries ("", ".", "bin") would resolve against the current directory.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate(dir);
    if (candidate.back() != '/') candidate.push_back('/');
    candidate.append(name);
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> findOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return findExecutable(name, path ? std::string_view(path) : std::string_view());
}

}  // namespace dorvik::exec
