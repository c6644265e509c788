/*
 * Pins down renderFrame by the exact bytes it emits and the rows it hands back. A case passes the
 * previous screen, a newline-separated frame, a width, a height and a full-repaint flag, then
 * reads bytes for the terminal output and lines for what the screen now holds. The later cases
 * also use sources and width, which let a row that was cut before skip a second cut. The last test
 * feeds each result into the next call, since the previous screen decides what gets written.
 */
#include "platform/tui/renderer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik::tui {
namespace {

using Lines = std::vector<std::string>;

// A screen known only by its rows, as a terminal would show them.
RenderedFrame shown(Lines lines) {
  // With no sources and a width of 0 there is no earlier cut to reuse, so rows are compared by
  // their text alone.
  return RenderedFrame{.bytes = {}, .lines = std::move(lines), .sources = {}, .width = 0};
}

TEST(RenderFrame, FirstFrameWritesEveryNonEmptyLineAtItsRow) {
  // Row 2 is blank on both screens, so the cursor goes straight from row 1 to row 3. Terminal rows
  // and columns count from 1.
  RenderedFrame f = renderFrame({}, "ab\n\ncd", 80, 24, false);
  EXPECT_EQ(f.bytes, "\x1b[1;1Hab\x1b[K\x1b[3;1Hcd\x1b[K");
  EXPECT_EQ(f.lines, (Lines{"ab", "", "cd"}));
}

TEST(RenderFrame, OnlyChangedLinesAreRewritten) {
  const Lines previous{"title", "cpu 10%", "mem 20%"};
  RenderedFrame f = renderFrame(shown(previous), "title\ncpu 11%\nmem 20%", 80, 24, false);
  EXPECT_EQ(f.bytes, "\x1b[2;1Hcpu 11%\x1b[K");
  EXPECT_EQ(f.lines, (Lines{"title", "cpu 11%", "mem 20%"}));
}

TEST(RenderFrame, TheSameFrameWritesNothing) {
  const Lines previous{"a", "b"};
  EXPECT_EQ(renderFrame(shown(previous), "a\nb", 80, 24, false).bytes, "");
}

TEST(RenderFrame, RowsTheNewFrameNoLongerCoversAreCleared) {
  const Lines previous{"a", "b", "", "d"};
  RenderedFrame f = renderFrame(shown(previous), "a", 80, 24, false);
  // Row 3 was blank already.
  EXPECT_EQ(f.bytes, "\x1b[2;1H\x1b[K\x1b[4;1H\x1b[K");
  EXPECT_EQ(f.lines, Lines{"a"});
}

TEST(RenderFrame, ALineThatBecameEmptyIsCleared) {
  EXPECT_EQ(renderFrame(shown({"a", "b"}), "a\n", 80, 24, false).bytes, "\x1b[2;1H\x1b[K");
}

TEST(RenderFrame, TheFrameIsClippedToTheHeight) {
  RenderedFrame f = renderFrame({}, "1\n2\n3\n4", 80, 2, false);
  EXPECT_EQ(f.lines, (Lines{"1", "2"}));
  // Looking for the digit 3 rules out both the clipped text and a cursor move to row 3.
  EXPECT_EQ(f.bytes.find('3'), std::string::npos);
}

TEST(RenderFrame, LinesAreCutToTheWidthByCells) {
  // Each of the two wide characters takes two cells, so they fill width 4 and the x is dropped,
  // although they are six bytes long.
  RenderedFrame f = renderFrame({}, "abcdefgh\n日本語x\nab", 4, 24, false);
  EXPECT_EQ(f.lines, (Lines{"abcd", "日本", "ab"}));
  // A line that fills the row gets no clear: the cursor waits on its last cell.
  EXPECT_EQ(f.bytes, "\x1b[1;1Habcd\x1b[2;1H日本\x1b[3;1Hab\x1b[K");
}

TEST(RenderFrame, CuttingKeepsEscapeSequencesWholeAndResetsStyledLines) {
  const std::string red = "\x1b[31m";
  const std::string reset = "\x1b[0m";
  RenderedFrame f = renderFrame({}, red + "abcdef" + reset, 3, 24, false);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0].rfind(red + "abc", 0), 0u) << f.lines[0];
  // The colour opened before the cut must not run on into later rows, so a reset follows the cut
  // line.
  EXPECT_EQ(f.bytes, "\x1b[1;1H" + f.lines[0] + reset);
}

TEST(RenderFrame, UnknownSizeLeavesLinesWhole) {
  const std::string wide(300, 'x');
  RenderedFrame f = renderFrame({}, wide + "\n" + wide, 0, 0, false);
  EXPECT_EQ(f.lines, (Lines{wide, wide}));
}

TEST(RenderFrame, CarriageReturnsBeforeNewlinesAreDropped) {
  // A carriage return sent to the terminal would put the cursor back at column 1, and the clear
  // that follows would wipe the row.
  EXPECT_EQ(renderFrame({}, "a\r\nb", 80, 24, false).lines, (Lines{"a", "b"}));
}

TEST(RenderFrame, FullRepaintClearsTheScreenAndWritesEveryLine) {
  const Lines previous{"a", "b", "c"};
  RenderedFrame f = renderFrame(shown(previous), "a\n\nc", 80, 24, true);
  EXPECT_EQ(f.bytes, "\x1b[H\x1b[2J\x1b[1;1Ha\x1b[K\x1b[3;1Hc\x1b[K");
}

TEST(RenderFrame, ARowWithTheSameTextAndWidthKeepsItsCutLine) {
  // The kept line is not what cutting would give, so it shows whether the row was cut again.
  const RenderedFrame previous{.bytes = {}, .lines = {"ab", "kept"}, .sources = {"", "abcdef"}, .width = 4};
  RenderedFrame same = renderFrame(previous, "ab\nabcdef", 4, 24, false);
  EXPECT_EQ(same.lines, (Lines{"ab", "kept"}));
  EXPECT_EQ(same.bytes, "");
  RenderedFrame wider = renderFrame(previous, "ab\nabcdef", 5, 24, false);
  EXPECT_EQ(wider.lines, (Lines{"ab", "abcde"}));
  EXPECT_EQ(wider.bytes, "\x1b[2;1Habcde");
  // The change lies beyond the cut, so the visible cells cannot reveal it; the differing source
  // forces a new cut.
  RenderedFrame changed = renderFrame(previous, "ab\nabcdeg", 4, 24, false);
  EXPECT_EQ(changed.lines, (Lines{"ab", "abcd"}));
  // A row that fitted stores an empty source; a cut row stores its whole text.
  EXPECT_EQ(changed.sources, (Lines{"", "abcdeg"}));
}

// Frame after frame, the screen handed on from the last call writes exactly what a screen
// known only by its rows (every row cut afresh) would.
TEST(RenderFrame, TheHandedOnScreenWritesWhatFreshCuttingWould) {
  const std::string red = "\x1b[31m";
  const std::string reset = "\x1b[0m";
  const struct {
    std::string frame;
    int width;
    int height;
    bool full;
  } frames[] = {
      {"title\nabcdefgh\n日本語x", 4, 24, true},
      {"title\nabcdefgh\n日本語y", 4, 24, false},  // cut to the same cells: nothing to write
      {"title\nabcdefgh\n日本語x\n" + red + "redred" + reset, 5, 24, false},
      {"title\nabcdefgh\n日本語x\n" + red + "redred" + reset, 6, 24, false},
      {"title\nabcdefgh\n日本語x\n" + red + "redred" + reset, 6, 24, true},
      {"title\nabcdefgh", 6, 24, false},
      {"            mascot\nabcdefgh", 6, 24, false},
      {"             mascot\nabcdefgh\n\nend", 0, 0, false},
      {"a\r\nb\nc\nd", 80, 2, false},
  };
  RenderedFrame chained;
  for (const auto& f : frames) {
    // Must run before the next line, which moves chained away.
    const RenderedFrame fresh = renderFrame(shown(chained.lines), f.frame, f.width, f.height, f.full);
    chained = renderFrame(std::move(chained), f.frame, f.width, f.height, f.full);
    EXPECT_EQ(chained.bytes, fresh.bytes) << f.frame << " at " << f.width;
    EXPECT_EQ(chained.lines, fresh.lines) << f.frame << " at " << f.width;
  }
}

}  // namespace
}  // namespace dorvik::tui
