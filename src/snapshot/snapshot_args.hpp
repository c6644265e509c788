#pragma once
// The command line of dorvik-snapshot: [--format json|prometheus] [--help] [--version]
// (also --format=NAME).
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace dorvik {

enum class SnapshotFormat { json, prometheus };

struct SnapshotArgs {
  enum class Action { Snapshot, Help, Version };
  Action action = Action::Snapshot;
  SnapshotFormat format = SnapshotFormat::json;
};

inline constexpr std::string_view kSnapshotUsage =
    "usage: dorvik-snapshot [--format json|prometheus] [--help] [--version]";

// The arguments after the program's name. An error's text is the one line to print: it names
// the argument at fault, with anything but printable ASCII in it shown as "?". --help (also
// -h) and --version win over taking a snapshot, whatever else is given, except a mistake,
// which is always an error: as the exporter's command line.
Result<SnapshotArgs> parseSnapshotArgs(const std::vector<std::string_view>& args);

// The text of --help, ending in a newline.
std::string snapshotUsage();

}  // namespace dorvik
