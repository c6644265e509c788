#include "platform/term/width.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/term/utf8.hpp"

namespace dorvik::term {
namespace {

using detail::decodeUtf8;
using detail::escapeLength;

constexpr unsigned char kEsc = 0x1B;

bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool isC1Control(char32_t cp) { return cp >= 0x80 && cp < 0xA0; }
bool isPrintableAscii(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// Scripts where a later Unicode may join clusters across characters of the class Other
// (conjuncts); there the break is always left to utf8proc.
bool mayJoinConjuncts(char32_t cp) { return (cp >= 0x0900 && cp <= 0x0DFF) || (cp >= 0x1000 && cp <= 0x1CFF); }

// Eight bytes at once: true when all are printable ASCII.
inline bool eightPrintable(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t nonAscii = x & kHigh;
  const std::uint64_t belowSpace = (x - 0x20 * kOnes) & ~x & kHigh;
  const std::uint64_t del = x ^ (0x7F * kOnes);
  const std::uint64_t isDel = (del - kOnes) & ~del & kHigh;
  return (nonAscii | belowSpace | isDel) == 0;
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
  if (first.cp < 0x20 || first.cp == 0x7F || isC1Control(first.cp)) return {first.len, 0, false};
  const utf8proc_property_t* prop = utf8proc_get_property(static_cast<utf8proc_int32_t>(first.cp));
  int width = prop->charwidth;
  bool afterPrepend = prop->boundclass == UTF8PROC_BOUNDCLASS_PREPEND;
  utf8proc_int32_t state = 0;
  auto prev = static_cast<utf8proc_int32_t>(first.cp);
  std::size_t end = pos + first.len;
  bool emojiSelector = false;
  int regional = isRegionalIndicator(first.cp) ? 1 : 0;
  while (end < s.size()) {
    const auto b = static_cast<unsigned char>(s[end]);
    // Controls and escapes always end a cluster; printable ASCII does unless a prepended
    // mark precedes it.
    if (b < 0x20 || b == 0x7F || (isPrintableAscii(b) && !afterPrepend)) break;
    const detail::Decoded next = decodeUtf8(s, end);
    if (next.len == 0 || isC1Control(next.cp)) break;
    const auto cp = static_cast<utf8proc_int32_t>(next.cp);
    const utf8proc_property_t* nextProp = utf8proc_get_property(cp);
    // Before a character of the class Other only a prepended mark holds the cluster together;
    // deciding that here spares the full rules for the common case.
    if (nextProp->boundclass == UTF8PROC_BOUNDCLASS_OTHER && !afterPrepend && !mayJoinConjuncts(next.cp)) break;
    if (utf8proc_grapheme_break_stateful(prev, cp, &state)) break;
    if (next.cp == 0xFE0F) emojiSelector = true;
    if (isRegionalIndicator(next.cp)) ++regional;
    if (width == 0) width = nextProp->charwidth;
    afterPrepend = nextProp->boundclass == UTF8PROC_BOUNDCLASS_PREPEND;
    prev = cp;
    end += next.len;
  }
  if ((emojiSelector && width > 0) || regional >= 2) width = 2;
  return {end - pos, std::min(width, 2), true};
}

// Width and break class of every character of the Basic Multilingual Plane, looked up once:
// the screen is measured many times a redraw and nearly all its characters live there.
// Bits 0-1 hold the width; kSimple marks characters of the class Other, between which and any
// character of that class (printable ASCII included) a cluster always breaks.
constexpr std::uint8_t kSimple = 0x4;

const std::array<std::uint8_t, 0x10000>& bmpTable() {
  static const std::array<std::uint8_t, 0x10000> table = [] {
    std::array<std::uint8_t, 0x10000> t{};
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      const utf8proc_property_t* prop = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
      std::uint8_t entry = static_cast<std::uint8_t>(std::min<unsigned>(prop->charwidth, 2));
      if (prop->boundclass == UTF8PROC_BOUNDCLASS_OTHER && !mayJoinConjuncts(cp) && !isC1Control(cp)) entry |= kSimple;
      t[cp] = entry;
    }
    return t;
  }();
  return table;
}

// The table entry of a simple character at `pos`, or 0.
inline std::uint8_t simpleAt(std::string_view s, std::size_t pos, const std::array<std::uint8_t, 0x10000>& table,
                             std::size_t& len) {
  const detail::Decoded d = decodeUtf8(s, pos);
  if (d.len == 0 || d.cp >= 0x10000) return 0;
  const std::uint8_t entry = table[d.cp];
  len = d.len;
  return (entry & kSimple) ? entry : 0;
}

// The next unit of a line: an escape sequence, a control character or a grapheme cluster.
inline Unit unitAt(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (isPrintableAscii(b)) {
    // Printable ASCII is a cluster of its own unless a non-ASCII mark may extend it.
    if (pos + 1 >= s.size() || static_cast<unsigned char>(s[pos + 1]) < 0x80) return {1, 1, true};
    return clusterAt(s, pos);
  }
  if (b == kEsc) return {escapeLength(s, pos), 0, false};
  if (b < 0x80) return {1, 0, false};
  const auto& table = bmpTable();
  std::size_t len = 0;
  if (const std::uint8_t entry = simpleAt(s, pos, table, len)) {
    const std::size_t next = pos + len;
    std::size_t nextLen = 0;
    if (next >= s.size() || static_cast<unsigned char>(s[next]) < 0x80 || simpleAt(s, next, table, nextLen)) {
      return {len, entry & 0x3, true};
    }
  }
  return clusterAt(s, pos);
}

// A run of eight printable ASCII bytes that no following mark can extend: eight cells.
inline bool plainRunOfEight(std::string_view s, std::size_t i) {
  return i + 8 <= s.size() && eightPrintable(s.data() + i) &&
         (i + 8 == s.size() || static_cast<unsigned char>(s[i + 8]) < 0x80);
}

}  // namespace

int lineWidth(std::string_view line) {
  const auto& table = bmpTable();
  int width = 0;
  std::size_t i = 0;
  const std::size_t n = line.size();
  const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(line[k]); };
  while (i < n) {
    if (plainRunOfEight(line, i)) {
      width += 8;
      i += 8;
      continue;
    }
    const unsigned char b = byteAt(i);
    if (isPrintableAscii(b) && (i + 1 >= n || byteAt(i + 1) < 0x80)) {
      ++width;
      ++i;
      continue;
    }
    if (b >= 0x80) {
      // A run of simple characters (bars, rules, icons): each decoded once, with the next
      // one as the look-ahead that proves the cluster ends.
      std::size_t len = 0;
      std::uint8_t entry = simpleAt(line, i, table, len);
      bool atNext = false;
      while (entry != 0) {
        const std::size_t next = i + len;
        if (next >= n || byteAt(next) < 0x80) {
          width += entry & 0x3;
          i = next;
          atNext = true;
          break;
        }
        std::size_t nextLen = 0;
        const std::uint8_t nextEntry = simpleAt(line, next, table, nextLen);
        if (nextEntry == 0) break;
        width += entry & 0x3;
        i = next;
        entry = nextEntry;
        len = nextLen;
      }
      if (atNext) continue;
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
  if (lineWidth(line) <= cells) return std::string(line);  // the usual case: the line fits
  const std::size_t n = line.size();
  int width = 0;
  std::size_t i = 0;
  while (i < n) {
    if (width + 8 <= cells && plainRunOfEight(line, i)) {
      width += 8;
      i += 8;
      continue;
    }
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
