#pragma once
// The command line of dorvik-snapshot: [--format json|prometheus] (also --format=NAME).
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace dorvik {

enum class SnapshotFormat { json, prometheus };

struct SnapshotArgs {
  SnapshotFormat format = SnapshotFormat::json;
};

inline constexpr std::string_view kSnapshotUsage = "usage: dorvik-snapshot [--format json|prometheus]";

// The arguments after the program's name. An error's text is the one line to print: it names
// the argument at fault, with anything but printable ASCII in it shown as "?".
Result<SnapshotArgs> parseSnapshotArgs(const std::vector<std::string_view>& args);

}  // namespace dorvik
