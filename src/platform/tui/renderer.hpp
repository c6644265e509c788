#pragma once
// Turning one frame of text into the bytes that bring the screen from the previous frame to it.
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::tui {

struct RenderedFrame {
  std::string bytes;               // what to write, in one write; empty when nothing changed
  std::vector<std::string> lines;  // the frame as it now stands on the screen
  // Each row's text before it was cut to `width`, where cutting changed it; empty where the
  // row is its own text. Rows beyond its end count as their own text too.
  std::vector<std::string> sources;
  int width = 0;  // the width the rows were cut to
};

// `previous` is the frame on the screen, as the last call returned it (empty before the
// first; given only its `lines`, its rows are taken as uncut). The frame is split at
// newlines, clipped to `height` lines and each line cut to `width` cells; a size of 0 or less
// means unknown and leaves that direction alone. A row whose text and width are those of the
// previous frame keeps its cut line. Only lines that differ from `previous` are written, each
// at its row and cleared to its end; rows the new frame no longer covers are cleared. `full`
// clears the screen and writes every line (after a resize).
RenderedFrame renderFrame(RenderedFrame previous, std::string_view frame, int width, int height, bool full);

}  // namespace dorvik::tui
