// Fuzz targets of the terminal layer's text functions and of the key decoder.
#include <string>

#include "platform/term/join.hpp"
#include "platform/term/sanitize.hpp"
#include "platform/term/style.hpp"
#include "platform/term/utf8.hpp"
#include "platform/term/width.hpp"
#include "platform/tui/keys.hpp"
#include "support.hpp"
#include "targets.hpp"

namespace dorvik::fuzz {
namespace {

// Whether every byte is part of well-formed UTF-8 and no character is a control character.
bool isSafeText(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const term::detail::Decoded d = term::detail::decodeUtf8(s, i);
    if (d.len == 0 || d.cp < 0x20 || (d.cp >= 0x7F && d.cp < 0xA0)) return false;
    i += d.len;
  }
  return true;
}

std::vector<std::string> blocksOf(Input& in) {
  std::vector<std::string> blocks;
  while (!in.empty() && blocks.size() < 8) blocks.emplace_back(in.piece());
  return blocks;
}

}  // namespace

int termWidth(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int cells = static_cast<int>(in.byte()) - 8;  // a few negative widths too
  const std::string_view line = in.rest();
  const int width = term::lineWidth(line);
  DORVIK_FUZZ_CHECK(width >= 0 && static_cast<std::size_t>(width) <= 2 * line.size());
  DORVIK_FUZZ_CHECK(term::displayWidth(line) >= 0);

  const std::string cut = term::truncateToWidth(line, cells);
  DORVIK_FUZZ_CHECK(cut.size() <= line.size());
  DORVIK_FUZZ_CHECK(term::lineWidth(cut) <= std::max(cells, 0));
  if (width <= cells) DORVIK_FUZZ_CHECK(cut == line);
  DORVIK_FUZZ_CHECK(term::truncateToWidth(line, width) == line);

  const std::string padded = term::padRight(line, cells);
  DORVIK_FUZZ_CHECK(padded.compare(0, line.size(), line) == 0);
  return 0;
}

int termSanitize(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = asText(data, size);
  const std::string safe = term::sanitize(text);
  DORVIK_FUZZ_CHECK(isSafeText(safe));
  DORVIK_FUZZ_CHECK(safe.size() <= text.size());
  DORVIK_FUZZ_CHECK(term::sanitize(safe) == safe);
  return 0;
}

int termStyle(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t mode = in.byte();
  term::Style style;
  style.bold = (mode & 0x4) != 0;
  style.foreground = std::string(in.take(7));  // "#rrggbb" or anything else
  const auto profile = static_cast<term::ColorProfile>(mode % 4);
  const std::string_view text = in.rest();
  const std::string out = style.render(text, profile);
  // Lines are wrapped and padded, never merged or split.
  DORVIK_FUZZ_CHECK(countOf(out, '\n') == countOf(text, '\n'));
  DORVIK_FUZZ_CHECK(countOf(out, '\t') == 0);
  (void)term::colorAttribute(style.foreground, profile);
  return 0;
}

int termJoin(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::vector<std::string> blocks = blocksOf(in);
  std::size_t totalLines = 0, tallest = 0;
  for (const std::string& b : blocks) {
    totalLines += countOf(b, '\n') + 1;
    tallest = std::max(tallest, countOf(b, '\n') + 1);
  }
  const std::string vertical = term::joinVertical(blocks);
  const std::string horizontal = term::joinHorizontal(blocks);
  if (blocks.size() >= 2) {
    DORVIK_FUZZ_CHECK(countOf(vertical, '\n') + 1 == totalLines);
    DORVIK_FUZZ_CHECK(countOf(horizontal, '\n') + 1 == tallest);
  }
  return 0;
}

int tuiKeys(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = asText(data, size);
  const tui::DecodedKeys waiting = tui::decodeKeys(bytes, false);
  const tui::DecodedKeys flushed = tui::decodeKeys(bytes, true);
  // Flushing decides everything; without it only an unfinished sequence of bounded length is
  // left for later, and what was decided is the same either way.
  DORVIK_FUZZ_CHECK(flushed.consumed == bytes.size());
  DORVIK_FUZZ_CHECK(waiting.consumed <= bytes.size() && bytes.size() - waiting.consumed <= 128);
  DORVIK_FUZZ_CHECK(waiting.keys.size() <= flushed.keys.size());
  for (std::size_t i = 0; i < waiting.keys.size(); ++i) DORVIK_FUZZ_CHECK(waiting.keys[i] == flushed.keys[i]);
  for (const std::string& k : flushed.keys) DORVIK_FUZZ_CHECK(!k.empty());
  // Decoding what is left alone gives no other keys than the tail of the whole.
  const tui::DecodedKeys tail = tui::decodeKeys(bytes.substr(waiting.consumed), true);
  DORVIK_FUZZ_CHECK(waiting.keys.size() + tail.keys.size() == flushed.keys.size());
  return 0;
}

}  // namespace dorvik::fuzz
