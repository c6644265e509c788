/*
 * Cuts text into lines and fields as views into the caller's buffer, which must outlive them.
 */
#include "platform/sysinfo/linux/text.hpp"

namespace dorvik::sysinfo::procfs {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Steps over the newline: "a\n\nb\n" gives "a", "" and "b", with no empty line at the end.
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // Trailing blanks leave nothing to take, and would otherwise add an empty field.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace dorvik::sysinfo::procfs
