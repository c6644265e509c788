#include "platform/tui/renderer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik::tui {
namespace {

using Lines = std::vector<std::string>;

TEST(RenderFrame, FirstFrameWritesEveryNonEmptyLineAtItsRow) {
  RenderedFrame f = renderFrame({}, "ab\n\ncd", 80, 24, false);
  EXPECT_EQ(f.bytes, "\x1b[1;1Hab\x1b[K\x1b[3;1Hcd\x1b[K");
  EXPECT_EQ(f.lines, (Lines{"ab", "", "cd"}));
}

TEST(RenderFrame, OnlyChangedLinesAreRewritten) {
  const Lines previous{"title", "cpu 10%", "mem 20%"};
  RenderedFrame f = renderFrame(previous, "title\ncpu 11%\nmem 20%", 80, 24, false);
  EXPECT_EQ(f.bytes, "\x1b[2;1Hcpu 11%\x1b[K");
  EXPECT_EQ(f.lines, (Lines{"title", "cpu 11%", "mem 20%"}));
}

TEST(RenderFrame, TheSameFrameWritesNothing) {
  const Lines previous{"a", "b"};
  EXPECT_EQ(renderFrame(previous, "a\nb", 80, 24, false).bytes, "");
}

TEST(RenderFrame, RowsTheNewFrameNoLongerCoversAreCleared) {
  const Lines previous{"a", "b", "", "d"};
  RenderedFrame f = renderFrame(previous, "a", 80, 24, false);
  // Row 3 was blank already.
  EXPECT_EQ(f.bytes, "\x1b[2;1H\x1b[K\x1b[4;1H\x1b[K");
  EXPECT_EQ(f.lines, Lines{"a"});
}

TEST(RenderFrame, ALineThatBecameEmptyIsCleared) {
  EXPECT_EQ(renderFrame({"a", "b"}, "a\n", 80, 24, false).bytes, "\x1b[2;1H\x1b[K");
}

TEST(RenderFrame, TheFrameIsClippedToTheHeight) {
  RenderedFrame f = renderFrame({}, "1\n2\n3\n4", 80, 2, false);
  EXPECT_EQ(f.lines, (Lines{"1", "2"}));
  EXPECT_EQ(f.bytes.find('3'), std::string::npos);
}

TEST(RenderFrame, LinesAreCutToTheWidthByCells) {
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
  EXPECT_EQ(f.bytes, "\x1b[1;1H" + f.lines[0] + reset);
}

TEST(RenderFrame, UnknownSizeLeavesLinesWhole) {
  const std::string wide(300, 'x');
  RenderedFrame f = renderFrame({}, wide + "\n" + wide, 0, 0, false);
  EXPECT_EQ(f.lines, (Lines{wide, wide}));
}

TEST(RenderFrame, CarriageReturnsBeforeNewlinesAreDropped) {
  EXPECT_EQ(renderFrame({}, "a\r\nb", 80, 24, false).lines, (Lines{"a", "b"}));
}

TEST(RenderFrame, FullRepaintClearsTheScreenAndWritesEveryLine) {
  const Lines previous{"a", "b", "c"};
  RenderedFrame f = renderFrame(previous, "a\n\nc", 80, 24, true);
  EXPECT_EQ(f.bytes, "\x1b[H\x1b[2J\x1b[1;1Ha\x1b[K\x1b[3;1Hc\x1b[K");
}

}  // namespace
}  // namespace dorvik::tui
