#include "platform/sysinfo/linux_sysinfo.hpp"

#include <unistd.h>

#include <memory>
#include <utility>

namespace dorvik::sysinfo {

LinuxSystemInfo::LinuxSystemInfo() : LinuxSystemInfo("/") {}

LinuxSystemInfo::LinuxSystemInfo(std::string root) : root_(std::move(root)) {
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

LinuxSystemInfo::~LinuxSystemInfo() {
  for (const auto& [pid, fd] : statFiles_) ::close(fd);
}

std::string LinuxSystemInfo::path(const std::string& relative) const { return root_ + "/" + relative; }

std::unique_ptr<SystemInfo> makeSystemInfo() { return std::make_unique<LinuxSystemInfo>(); }

}  // namespace dorvik::sysinfo
