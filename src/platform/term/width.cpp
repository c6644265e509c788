#include "platform/term/width.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "platform/term/utf8.hpp"

namespace dorvik::term {
namespace {

using detail::decodeUtf8;
using detail::escapeLength;

constexpr unsigned char kEsc = 0x1B;

bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

int charWidth(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
}

struct Unit {
  std::size_t len;
  int width;
  bool visible;  // text, as opposed to an escape sequence or a control character
};

// The grapheme cluster starting at `pos` (a byte that is not ESC). Its width is that of its
// first character with a width, so combining marks, joiners and the vowels of a Hangul
// syllable add nothing; an emoji presentation selector or a flag pair makes it two cells.
// A byte that starts no valid character is one cell of its own, as sanitize shows it as "?".
Unit clusterAt(std::string_view s, std::size_t pos) {
  const detail::Decoded first = decodeUtf8(s, pos);
  if (first.len == 0) return {1, 1, true};
  int width = charWidth(first.cp);
  if (first.cp < 0x20 || (first.cp >= 0x7F && first.cp < 0xA0)) return {first.len, 0, false};
  utf8proc_int32_t state = 0;
  auto prev = static_cast<utf8proc_int32_t>(first.cp);
  std::size_t end = pos + first.len;
  bool emojiSelector = false;
  int regional = isRegionalIndicator(first.cp) ? 1 : 0;
  while (end < s.size()) {
    const auto b = static_cast<unsigned char>(s[end]);
    if (b == kEsc) break;
    const detail::Decoded next = decodeUtf8(s, end);
    if (next.len == 0) break;
    const auto cp = static_cast<utf8proc_int32_t>(next.cp);
    if (utf8proc_grapheme_break_stateful(prev, cp, &state)) break;
    if (next.cp == 0xFE0F) emojiSelector = true;
    if (isRegionalIndicator(next.cp)) ++regional;
    if (width == 0) width = charWidth(next.cp);
    prev = cp;
    end += next.len;
  }
  if ((emojiSelector && width > 0) || regional >= 2) width = 2;
  return {end - pos, std::min(width, 2), true};
}

// The next unit of a line: an escape sequence, a control character or a grapheme cluster.
inline Unit unitAt(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b >= 0x20 && b < 0x7F) {
    // Printable ASCII is a cluster of its own unless a non-ASCII mark may extend it.
    if (pos + 1 >= s.size() || static_cast<unsigned char>(s[pos + 1]) < 0x80) return {1, 1, true};
    return clusterAt(s, pos);
  }
  if (b == kEsc) return {escapeLength(s, pos), 0, false};
  if (b < 0x80) return {1, 0, false};
  return clusterAt(s, pos);
}

}  // namespace

int lineWidth(std::string_view line) {
  int width = 0;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b >= 0x20 && b < 0x7F && (i + 1 >= n || static_cast<unsigned char>(line[i + 1]) < 0x80)) {
      ++width;
      ++i;
      continue;
    }
    const Unit u = unitAt(line, i);
    width += u.width;
    i += u.len;
  }
  return width;
}

int displayWidth(std::string_view text) {
  int widest = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    widest = std::max(widest, lineWidth(text.substr(start, end - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return widest;
}

std::string truncateToWidth(std::string_view line, int cells) {
  const std::size_t n = line.size();
  int width = 0;
  std::size_t i = 0;
  while (i < n) {
    const Unit u = unitAt(line, i);
    if (u.visible && width + u.width > cells) break;
    width += u.width;
    i += u.len;
  }
  if (i >= n) return std::string(line);
  // Past the cut only escape sequences survive, so colours opened before it are still closed.
  std::string out(line.substr(0, i));
  while (i < n) {
    const Unit u = unitAt(line, i);
    if (static_cast<unsigned char>(line[i]) == kEsc) out.append(line.substr(i, u.len));
    i += u.len;
  }
  return out;
}

std::string padRight(std::string_view line, int cells) {
  const int width = lineWidth(line);
  std::string out;
  out.reserve(line.size() + static_cast<std::size_t>(std::max(0, cells - width)));
  out.append(line);
  if (width < cells) out.append(static_cast<std::size_t>(cells - width), ' ');
  return out;
}

}  // namespace dorvik::term
