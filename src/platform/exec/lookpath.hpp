#pragma once
// Finding a program the way the runner starts it: a name with a "/" is used as given;
// otherwise the absolute directories of PATH are searched in order. Empty and relative
// entries are skipped, so a program is never picked up from the current directory.
#include <optional>
#include <string>
#include <string_view>

namespace dorvik::exec {

// Whether `path` names a regular file this process may execute.
bool isExecutableFile(const std::string& path);

// The path of the first match for `name` given the value of PATH, or nothing.
std::optional<std::string> findExecutable(std::string_view name, std::string_view searchPath);

// The same against this process's PATH (unset PATH finds nothing).
std::optional<std::string> findOnPath(std::string_view name);

}  // namespace dorvik::exec
