#pragma once
// Byte-level helpers shared by display width and sanitising: strict UTF-8 decoding and the
// extent of a terminal escape sequence.
#include <cstddef>
#include <string_view>

namespace dorvik::term::detail {

struct Decoded {
  char32_t cp = 0;
  std::size_t len = 0;  // 0: the byte at the position starts no well-formed sequence
};

// Decodes one code point. Overlong forms, surrogates, values above U+10FFFF and truncated
// sequences are rejected, so every accepted sequence is the one shortest encoding.
inline Decoded decodeUtf8(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t n = s.size();
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {};
  }
  if (pos + len > n) return {};
  const unsigned char b1 = byte(pos + 1);
  if (b1 < lo || b1 > hi) return {};
  cp = (cp << 6) | (b1 & 0x3F);
  for (std::size_t i = 2; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

// Length of the escape sequence that starts with the ESC at `pos`: CSI (ESC [ parameters
// intermediates final), the string sequences OSC, DCS, SOS, PM and APC (ended by BEL or
// ESC \), and the short ESC intermediates final forms. A sequence cut short by a byte that
// cannot belong to it ends before that byte; an unterminated one runs to the end.
inline std::size_t escapeLength(std::string_view s, std::size_t pos) {
  const std::size_t n = s.size();
  std::size_t i = pos + 1;
  if (i >= n) return 1;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char kind = byte(i);
  if (kind == '[') {
    ++i;
    while (i < n && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
    while (i < n && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
    if (i < n && byte(i) >= 0x40 && byte(i) <= 0x7E) ++i;
    return i - pos;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    ++i;
    while (i < n) {
      const unsigned char b = byte(i);
      if (b == 0x07) return i + 1 - pos;
      if (b == 0x1B) {
        if (i + 1 < n && byte(i + 1) == '\\') return i + 2 - pos;
        return i - pos;  // a new sequence begins: this one was never closed
      }
      ++i;
    }
    return n - pos;
  }
  while (i < n && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
  if (i < n && byte(i) >= 0x30 && byte(i) <= 0x7E) ++i;
  return i - pos;
}

}  // namespace dorvik::term::detail
