/*
 * Lays text blocks out below or beside each other as one string of padded lines. Both joins first
 * split their blocks into lines with measured widths, then write them out, filling with blanks up
 * to the block's or the whole result's width. Widths come from lineWidth and not from byte counts,
 * so padding follows what lineWidth measures.
 */
#include "platform/term/join.hpp"

#include <algorithm>
#include <string_view>

#include "platform/term/width.hpp"

namespace dorvik::term {
namespace {

// `text` is a view into the caller's block, which must outlive the line.
struct Line {
  std::string_view text;
  int width;
};

// Appends the lines of a block; an empty block is one empty line.
int splitLines(std::string_view block, std::vector<Line>& out) {
  int widest = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = block.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? block.size() : nl;
    const std::string_view text = block.substr(start, end - start);
    const int width = lineWidth(text);
    widest = std::max(widest, width);
    out.push_back({text, width});
    // Tested after the push, so text after the last newline counts as a line even when empty:
    // "a\n" gives "a" and "".
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return widest;
}

// Pads but never cuts: a line at or above `width` goes out unchanged.
void appendPadded(std::string& out, const Line& line, int width) {
  out.append(line.text);
  if (line.width < width) out.append(static_cast<std::size_t>(width - line.width), ' ');
}

}  // namespace

std::string joinVertical(const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  // A single block is returned as it is, without padding its shorter lines.
  if (blocks.size() == 1) return blocks.front();
  std::vector<Line> lines;
  lines.reserve(blocks.size() * 8);
  int widest = 0;
  std::size_t bytes = 0;
  for (const std::string& block : blocks) {
    widest = std::max(widest, splitLines(block, lines));
    bytes += block.size() + 1;
  }
  std::string out;
  out.reserve(bytes + lines.size() * static_cast<std::size_t>(widest));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    appendPadded(out, lines[i], widest);
  }
  return out;
}

std::string joinHorizontal(const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  if (blocks.size() == 1) return blocks.front();
  struct Block {
    std::size_t first;  // index of its first line in `lines`
    std::size_t count;
    int width;
  };
  std::vector<Line> lines;
  std::vector<Block> parts;
  parts.reserve(blocks.size());
  std::size_t tallest = 0;
  std::size_t bytes = 0;
  int totalWidth = 0;
  for (const std::string& block : blocks) {
    const std::size_t first = lines.size();
    const int width = splitLines(block, lines);
    // Keeps an index instead of a pointer, because `lines` may reallocate while later blocks are
    // added.
    parts.push_back({first, lines.size() - first, width});
    tallest = std::max(tallest, lines.size() - first);
    bytes += block.size();
    totalWidth += width;
  }
  static constexpr Line kEmpty{{}, 0};
  std::string out;
  out.reserve(bytes + tallest * (static_cast<std::size_t>(totalWidth) + 1));
  for (std::size_t row = 0; row < tallest; ++row) {
    if (row > 0) out.push_back('\n');
    for (const Block& part : parts) {
      // A block that has run out of lines still fills its width, which keeps the blocks to its
      // right in their column: "a\nb" beside "xyz" gives "axyz", then "b" and three blanks.
      appendPadded(out, row < part.count ? lines[part.first + row] : kEmpty, part.width);
    }
  }
  return out;
}

}  // namespace dorvik::term
