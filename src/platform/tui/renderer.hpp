#pragma once
// Turning one frame of text into the bytes that bring the screen from the previous frame to it.
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::tui {

struct RenderedFrame {
  std::string bytes;               // what to write, in one write; empty when nothing changed
  std::vector<std::string> lines;  // the frame as it now stands on the screen
};

// `previous` is the `lines` of the frame on the screen (empty before the first). The frame is
// split at newlines, clipped to `height` lines and each line cut to `width` cells; a size of
// 0 or less means unknown and leaves that direction alone. Only lines that differ from
// `previous` are written, each at its row and cleared to its end; rows the new frame no longer
// covers are cleared. `full` clears the screen and writes every line (after a resize).
RenderedFrame renderFrame(const std::vector<std::string>& previous, std::string_view frame,
                          int width, int height, bool full);

}  // namespace dorvik::tui
