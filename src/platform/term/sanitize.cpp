#include "platform/term/sanitize.hpp"

#include "platform/term/utf8.hpp"

namespace dorvik::term {
namespace {

bool isPlainAscii(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string sanitize(std::string_view text) {
  if (isPlainAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (b < 0x80) {
      // Whitespace that breaks or shifts a line becomes one blank; a CR LF pair is one break.
      if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back(b == '\t' || b == '\n' || b == '\r' ? ' ' : '?');
      ++i;
      continue;
    }
    const detail::Decoded d = detail::decodeUtf8(text, i);
    if (d.len == 0) {
      out.push_back('?');
      ++i;
    } else if (d.cp < 0xA0) {
      out.push_back('?');  // C1 control, e.g. the one-byte CSI U+009B
      i += d.len;
    } else {
      out.append(text.substr(i, d.len));
      i += d.len;
    }
  }
  return out;
}

}  // namespace dorvik::term
