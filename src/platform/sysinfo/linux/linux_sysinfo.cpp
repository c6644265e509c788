#include "platform/sysinfo/linux_sysinfo.hpp"

#include <memory>
#include <utility>

#include "platform/sysinfo/linux/process_dirs.hpp"

namespace dorvik::sysinfo {

LinuxSystemInfo::LinuxSystemInfo() : LinuxSystemInfo("/") {}

LinuxSystemInfo::LinuxSystemInfo(std::string root) : root_(std::move(root)) {
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

// The kept files close themselves.
LinuxSystemInfo::~LinuxSystemInfo() = default;

std::string LinuxSystemInfo::path(const std::string& relative) const { return root_ + "/" + relative; }

Result<std::vector<std::int64_t>> LinuxSystemInfo::processDirs(bool mayReuse) {
  constexpr std::chrono::milliseconds kReuseWithin{500};
  std::lock_guard<std::mutex> lock(listingMu_);
  const auto now = steadyNow_();
  if (mayReuse && listingAt_ && now >= *listingAt_ && now - *listingAt_ <= kReuseWithin) {
    listingAt_.reset();
    std::vector<std::int64_t> pids = std::move(listing_);
    listing_.clear();
    return success(std::move(pids));
  }
  Result<std::vector<std::int64_t>> pids = procfs::listProcessDirs(path("proc"));
  if (mayReuse || !pids.ok()) {
    listingAt_.reset();
    listing_.clear();
  } else {
    listingAt_ = now;
    listing_ = pids.value;
  }
  return pids;
}

void LinuxSystemInfo::setSteadyClock(SteadyNow now) {
  std::lock_guard<std::mutex> lock(listingMu_);
  steadyNow_ = std::move(now);
}

std::unique_ptr<SystemInfo> makeSystemInfo() { return std::make_unique<LinuxSystemInfo>(); }

}  // namespace dorvik::sysinfo
