#include "platform/tui/keys.hpp"

#include <array>
#include <optional>

namespace dorvik::tui {
namespace {

constexpr char kEsc = '\x1b';
// A sequence longer than this is garbage, not a key; it is dropped rather than buffered.
constexpr std::size_t kMaxSequence = 64;

struct Key {
  std::string name;
  std::size_t length = 0;
};

// Nothing decided yet: more bytes are needed.
using Step = std::optional<Key>;

std::string controlName(unsigned char b) {
  switch (b) {
    case 0x00: return "ctrl+@";
    case 0x09: return "tab";
    case 0x0d: return "enter";
    case 0x1b: return "esc";
    case 0x1c: return "ctrl+\\";
    case 0x1d: return "ctrl+]";
    case 0x1e: return "ctrl+^";
    case 0x1f: return "ctrl+_";
    case 0x7f: return "backspace";
    default: break;
  }
  return std::string("ctrl+") + static_cast<char>('a' + b - 1);
}

// Length of a UTF-8 character from its first byte, 0 when it cannot start one.
std::size_t utf8Length(unsigned char b) {
  if (b >= 0xc2 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf4) return 4;
  return 0;
}

// The allowed range of the second byte, which rules out overlong forms and surrogates.
bool validSecondByte(unsigned char lead, unsigned char b) {
  if (lead == 0xe0) return b >= 0xa0 && b <= 0xbf;
  if (lead == 0xed) return b >= 0x80 && b <= 0x9f;
  if (lead == 0xf0) return b >= 0x90 && b <= 0xbf;
  if (lead == 0xf4) return b >= 0x80 && b <= 0x8f;
  return b >= 0x80 && b <= 0xbf;
}

Step decodeUtf8(std::string_view s, std::size_t i, bool flush) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t len = utf8Length(lead);
  if (len == 0) return Key{"unknown", 1};
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      if (!flush) return std::nullopt;
      return Key{"unknown", k};
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const bool ok = k == 1 ? validSecondByte(lead, b) : (b >= 0x80 && b <= 0xbf);
    if (!ok) return Key{"unknown", k};
  }
  return Key{std::string(s.substr(i, len)), len};
}

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4, meta 8).
std::string modifierPrefix(int param) {
  if (param < 2) return "";
  const int bits = param - 1;
  std::string prefix;
  if (bits & 4) prefix += "ctrl+";
  if (bits & 2) prefix += "alt+";
  if (bits & 1) prefix += "shift+";
  if (bits & 8) prefix += "meta+";
  return prefix;
}

std::string tildeKeyName(int code) {
  switch (code) {
    case 1:
    case 7: return "home";
    case 2: return "insert";
    case 3: return "delete";
    case 4:
    case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdown";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "f12";
    default: return "";
  }
}

std::string letterKeyName(char final) {
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return "";
  }
}

// Names a complete CSI sequence from its parameter bytes and final byte.
std::string csiName(std::string_view params, std::string_view intermediates, char final) {
  if (!intermediates.empty()) return "unknown";
  if (!params.empty() && (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?')) {
    return "unknown";  // private sequences: reports and mouse events, never keys here
  }
  std::array<int, 2> numbers{0, 0};
  std::size_t count = 0;
  int digits = 0;
  for (char c : params) {
    if (c == ';') {
      if (++count >= numbers.size()) return "unknown";
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 4) return "unknown";
      numbers[count] = numbers[count] * 10 + (c - '0');
    } else {
      return "unknown";
    }
  }
  if (final == 'Z' && params.empty()) return "shift+tab";
  std::string base;
  int modifier = 0;
  if (final == '~') {
    base = tildeKeyName(numbers[0]);
    modifier = numbers[1];
  } else {
    base = letterKeyName(final);
    if (!params.empty() && numbers[0] > 1) return "unknown";
    modifier = numbers[1];
  }
  if (base.empty()) return "unknown";
  return modifierPrefix(modifier) + base;
}

// ESC [ parameters (0x30-0x3f), intermediates (0x20-0x2f), final byte (0x40-0x7e).
Step decodeCsi(std::string_view s, std::size_t i, bool flush, bool allowAlt) {
  const std::size_t start = i + 2;
  std::size_t j = start;
  while (j < s.size() && j - i < kMaxSequence) {
    const auto b = static_cast<unsigned char>(s[j]);
    if (b >= 0x30 && b <= 0x3f) {
      ++j;
      continue;
    }
    std::size_t paramEnd = j;
    while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) <= 0x2f &&
           j - i < kMaxSequence) {
      ++j;
    }
    if (j >= s.size()) break;
    const auto f = static_cast<unsigned char>(s[j]);
    if (f >= 0x40 && f <= 0x7e) {
      return Key{csiName(s.substr(start, paramEnd - start), s.substr(paramEnd, j - paramEnd), static_cast<char>(f)),
                 j + 1 - i};
    }
    // A byte that cannot belong to the sequence ends it; that byte is a key of its own.
    if (j == start && allowAlt) return Key{"alt+[", 2};
    return Key{"unknown", j - i};
  }
  if (j - i >= kMaxSequence) return Key{"unknown", j - i};
  if (!flush) return std::nullopt;
  if (j == start && allowAlt) return Key{"alt+[", 2};
  return Key{"unknown", j - i};
}

// ESC O followed by one letter: the keypad's application mode.
Step decodeSs3(std::string_view s, std::size_t i, bool flush, bool allowAlt) {
  if (i + 2 >= s.size()) {
    if (!flush) return std::nullopt;
    return Key{allowAlt ? "alt+O" : "unknown", 2};
  }
  const std::string name = letterKeyName(s[i + 2]);
  return Key{name.empty() ? "unknown" : name, 3};
}

// Two Escapes in a row. Alt held on a key that sends an escape sequence puts an Escape before
// it ("\x1b\x1b[A" is Alt+Up); anything else is an Escape key pressed on its own, however
// quickly the next key follows, so two Escapes are two "esc" and Escape, Alt+q is "esc",
// "alt+q".
Step decodeEscapeAfterEscape(std::string_view s, std::size_t i, bool flush) {
  if (i + 2 >= s.size()) {
    if (!flush) return std::nullopt;
    return Key{"esc", 1};
  }
  const char third = s[i + 2];
  if (third != '[' && third != 'O') return Key{"esc", 1};
  Step inner = third == '[' ? decodeCsi(s, i + 1, flush, true) : decodeSs3(s, i + 1, flush, true);
  if (!inner) return std::nullopt;
  // Only the two bytes ESC [ or ESC O: Alt+[ or Alt+O, not a sequence.
  if (inner->length <= 2) return Key{"esc", 1};
  return Key{"alt+" + inner->name, 1 + inner->length};
}

Step decodeOne(std::string_view s, std::size_t i, bool flush, bool allowAlt) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == kEsc) {
    if (i + 1 >= s.size()) {
      if (!flush) return std::nullopt;
      return Key{"esc", 1};
    }
    const char next = s[i + 1];
    if (next == '[') return decodeCsi(s, i, flush, allowAlt);
    if (next == 'O') return decodeSs3(s, i, flush, allowAlt);
    if (!allowAlt) return Key{"esc", 1};
    if (next == kEsc) return decodeEscapeAfterEscape(s, i, flush);
    // Alt held: the terminal sends Escape before the key.
    Step inner = decodeOne(s, i + 1, flush, false);
    if (!inner) return std::nullopt;
    return Key{"alt+" + inner->name, 1 + inner->length};
  }
  if (b < 0x20 || b == 0x7f) return Key{controlName(b), 1};
  if (b == ' ') return Key{"space", 1};
  if (b < 0x80) return Key{std::string(1, static_cast<char>(b)), 1};
  return decodeUtf8(s, i, flush);
}

}  // namespace

DecodedKeys decodeKeys(std::string_view bytes, bool flush) {
  DecodedKeys out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    Step key = decodeOne(bytes, i, flush, true);
    if (!key) break;
    out.keys.push_back(std::move(key->name));
    i += key->length;
  }
  out.consumed = i;
  return out;
}

}  // namespace dorvik::tui
