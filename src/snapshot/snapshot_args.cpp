/*
 * Parses the snapshot program's arguments in one pass and builds its usage texts. The loop only
 * notes --help and --version, and the action is chosen after it, so a mistake later on the line
 * still ends in an error. Errors go through usageError, which adds the usage line in brackets.
 */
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
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view value;
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    if (arg == "--format") {
      // The next argument is the value whatever it looks like: "--format --help" is refused as the
      // unknown format "--help".
      if (i + 1 == args.size()) return usageError("--format needs a value");
      value = args[++i];
    } else if (arg.starts_with("--format=")) {
      // "--format=" gives an empty value, which is refused below as an unknown format.
      value = arg.substr(std::string_view("--format=").size());
    } else {
      return usageError(fmt::format("unknown argument \"{}\"", printable(arg)));
    }
    // Giving the same format twice is refused too.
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
  // Help wins over version in either order.
  if (help) {
    out.action = SnapshotArgs::Action::Help;
  } else if (version) {
    out.action = SnapshotArgs::Action::Version;
  }
  return success(out);
}

std::string snapshotUsage() {
  return std::string(kSnapshotUsage) +
         "\n"
         "\n"
         "Collects the machine's figures twice, a second apart, and prints the second collection\n"
         "on standard output: as one JSON object, or in the Prometheus text exposition format 0.0.4.\n"
         "\n"
         "  --format json|prometheus  what to print (default json; also --format=NAME)\n"
         "  --help                    print this text and exit\n"
         "  --version                 print the version and exit\n";
}

}  // namespace dorvik
