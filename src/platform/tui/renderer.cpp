#include "platform/tui/renderer.hpp"

#include <cstddef>
#include <utility>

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

// The line's cells, counted only where a width is known: nothing else needs them.
int cellsWithin(std::string_view line, int width) { return width > 0 ? term::lineWidth(line) : 0; }

// `cells` is the line's width in cells, from cellsWithin.
void writeLine(std::string& out, std::size_t row, const std::string& line, int cells, int width,
               std::size_t skippedBlanks = 0) {
  moveTo(out, row, skippedBlanks);
  out.append(line, skippedBlanks, std::string::npos);
  // A style left open would colour the cleared rest of the row.
  if (line.find('\x1b') != std::string::npos) out += kResetStyle;
  // After the last column the cursor waits on that column, and clearing from there would
  // erase the line's last cell.
  if (width <= 0 || cells < width) out += kClearToEndOfLine;
}

}  // namespace

RenderedFrame renderFrame(RenderedFrame previous, std::string_view frame, int width, int height, bool full) {
  // The previous frame is changed in place into the new one, row by row.
  RenderedFrame screen = std::move(previous);
  std::vector<std::string>& lines = screen.lines;
  std::vector<std::string>& sources = screen.sources;
  sources.resize(lines.size());
  const std::size_t shown = lines.size();
  const bool sameWidth = screen.width == width;
  std::string& out = screen.bytes;
  out.clear();
  if (full) out += kClearScreen;

  std::size_t row = 0;
  std::size_t start = 0;
  while (height <= 0 || row < static_cast<std::size_t>(height)) {
    const std::size_t nl = frame.find('\n', start);
    std::string_view text = frame.substr(start, nl == std::string_view::npos ? frame.size() - start : nl - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);

    const bool onScreen = row < shown;
    if (onScreen && sameWidth && text == (sources[row].empty() ? lines[row] : sources[row])) {
      // The same text at the same width: the row stands as it was cut last time.
      if (full && !lines[row].empty()) {
        writeLine(out, row, lines[row], cellsWithin(lines[row], width), width);
      }
    } else {
      // Counted once: most lines fit, and then the count serves the clear below as well.
      int cells = cellsWithin(text, width);
      std::string line;
      std::string source;
      if (cells > width && width > 0) {
        line = term::truncateToWidth(text, width);
        cells = cellsWithin(line, width);
        source = std::string(text);
      } else {
        line = std::string(text);
      }
      if (full) {
        if (!line.empty()) writeLine(out, row, line, cells, width);
      } else if (onScreen ? lines[row] != line : !line.empty()) {  // a new row is blank already
        const std::size_t blanks = onScreen ? commonLeadingBlanks(lines[row], line) : 0;
        writeLine(out, row, line, cells, width, blanks >= kMinSkippedBlanks ? blanks : 0);
      }
      if (onScreen) {
        lines[row] = std::move(line);
        sources[row] = std::move(source);
      } else {
        lines.push_back(std::move(line));
        sources.push_back(std::move(source));
      }
    }
    ++row;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }

  if (!full) {
    for (std::size_t r = row; r < shown; ++r) {
      if (lines[r].empty()) continue;
      moveTo(out, r);
      out += kClearToEndOfLine;
    }
  }
  lines.resize(row);
  sources.resize(row);
  screen.width = width;
  return screen;
}

}  // namespace dorvik::tui
