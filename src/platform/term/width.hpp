#pragma once
// Display width in terminal cells (grapheme clusters, Unicode width data) and cutting by cells.
#include <string>
#include <string_view>

namespace dorvik::term {

// Cells of one line: escape sequences and control characters count nothing, a byte that is
// not valid UTF-8 one cell (as sanitize draws it), a grapheme cluster one or two cells.
int lineWidth(std::string_view line);
// Cells of the widest line of a text.
int displayWidth(std::string_view text);
// The line cut to at most `cells` cells without breaking an escape sequence or a grapheme
// cluster; escape sequences after the cut are kept so colours are closed.
std::string truncateToWidth(std::string_view line, int cells);
// The line filled with blanks on the right up to `cells` cells.
std::string padRight(std::string_view line, int cells);

}  // namespace dorvik::term
