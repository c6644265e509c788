#include "snapshot/snapshot_args.hpp"

#include <fmt/format.h>

namespace dorvik {
namespace {

// An argument as it may be echoed to a terminal.
std::string printable(std::string_view arg) {
  constexpr std::size_t kMaxShown = 64;
  std::string out;
  for (char c : arg.substr(0, kMaxShown)) out += c >= 0x20 && c < 0x7f ? c : '?';
  if (arg.size() > kMaxShown) out += "...";
  return out;
}

Result<SnapshotArgs> usageError(std::string text) {
  return failure<SnapshotArgs>(Error(fmt::format("{} ({})", text, kSnapshotUsage)));
}

}  // namespace

Result<SnapshotArgs> parseSnapshotArgs(const std::vector<std::string_view>& args) {
  SnapshotArgs out;
  bool formatSeen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view value;
    if (arg == "--format") {
      if (i + 1 == args.size()) return usageError("--format needs a value");
      value = args[++i];
    } else if (arg.starts_with("--format=")) {
      value = arg.substr(std::string_view("--format=").size());
    } else {
      return usageError(fmt::format("unknown argument \"{}\"", printable(arg)));
    }
    if (formatSeen) return usageError("--format given more than once");
    formatSeen = true;
    if (value == "json") {
      out.format = SnapshotFormat::json;
    } else if (value == "prometheus") {
      out.format = SnapshotFormat::prometheus;
    } else {
      return usageError(fmt::format("unknown format \"{}\"", printable(value)));
    }
  }
  return success(out);
}

}  // namespace dorvik
