#include "platform/tui/renderer.hpp"

#include <cstddef>

#include "platform/term/width.hpp"

namespace dorvik::tui {
namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view kClearToEndOfLine = "\x1b[K";
constexpr std::string_view kResetStyle = "\x1b[0m";
// A changed row whose start was blank already and stays blank is written from the first cell
// that may differ: the walking mascot would otherwise rewrite its whole indent on every step.
// Below this many blanks the longer cursor move saves nothing.
constexpr std::size_t kMinSkippedBlanks = 8;

void moveTo(std::string& out, std::size_t row, std::size_t column = 0) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(column + 1);
  out += 'H';
}

// Plain blanks at the start of both rows. They hold no escape sequence, so the style there
// is the default one in either row, and each blank is one cell.
std::size_t commonLeadingBlanks(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == ' ' && b[n] == ' ') ++n;
  return n;
}

std::vector<std::string> splitLines(std::string_view frame, int width, int height) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    if (height > 0 && lines.size() >= static_cast<std::size_t>(height)) break;
    const std::size_t nl = frame.find('\n', start);
    std::string_view line = frame.substr(start, nl == std::string_view::npos ? frame.size() - start
                                                                             : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(width > 0 ? term::truncateToWidth(line, width) : std::string(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

void writeLine(std::string& out, std::size_t row, const std::string& line, int width,
               std::size_t skippedBlanks = 0) {
  moveTo(out, row, skippedBlanks);
  out.append(line, skippedBlanks, std::string::npos);
  // A style left open would colour the cleared rest of the row.
  if (line.find('\x1b') != std::string::npos) out += kResetStyle;
  // After the last column the cursor waits on that column, and clearing from there would
  // erase the line's last cell.
  if (width <= 0 || term::lineWidth(line) < width) out += kClearToEndOfLine;
}

}  // namespace

RenderedFrame renderFrame(const std::vector<std::string>& previous, std::string_view frame,
                          int width, int height, bool full) {
  RenderedFrame result;
  result.lines = splitLines(frame, width, height);
  std::string& out = result.bytes;
  if (full) out += kClearScreen;
  for (std::size_t row = 0; row < result.lines.size(); ++row) {
    const std::string& line = result.lines[row];
    if (full) {
      if (!line.empty()) writeLine(out, row, line, width);
      continue;
    }
    if (row < previous.size() && previous[row] == line) continue;
    if (row >= previous.size() && line.empty()) continue;  // that row is blank already
    const std::size_t blanks = row < previous.size() ? commonLeadingBlanks(previous[row], line) : 0;
    writeLine(out, row, line, width, blanks >= kMinSkippedBlanks ? blanks : 0);
  }
  if (!full) {
    for (std::size_t row = result.lines.size(); row < previous.size(); ++row) {
      if (previous[row].empty()) continue;
      moveTo(out, row);
      out += kClearToEndOfLine;
    }
  }
  return result;
}

}  // namespace dorvik::tui
