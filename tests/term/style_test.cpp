/*
 * Checks how a colour capability is chosen from environment variables, how a hex colour becomes an
 * escape parameter for it, and how Style::render wraps text with the result. Most tests pass the
 * capability explicitly, so they do not depend on the machine they run on. The override test
 * instead sets the process-wide value that the one-argument render reads. The last test renders
 * from several threads at once and compares what each of them produced.
 */
#include "platform/term/style.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::term {
namespace {

// An absent key and an empty value are different inputs here: the table has rows for both, and an
// empty NO_COLOR or CI acts as if it were not set.
struct ProfileCase {
  std::map<std::string, std::string> env;
  bool terminal;
  ColorProfile want;
};

TEST(DetectColorProfile, FollowsTheEnvironmentRulesInOrder) {
  using P = ColorProfile;
  // Several rows combine variables to fix which one wins. NO_COLOR beats CLICOLOR_FORCE, while
  // CLICOLOR_FORCE=1 beats CLICOLOR=0. COLORTERM is compared without regard to case, and
  // "truecolor" is held to 256 colours under TERM=screen-256color, but not under TERM=screen when
  // TERM_PROGRAM is tmux. "xterm-screen" keeps true colour, so "screen" has to stand at the start
  // of the name to matter.
  const std::vector<ProfileCase> cases = {
      {{}, true, P::None},
      {{{"TERM", "dumb"}}, true, P::None},
      {{{"TERM", "xterm-256color"}}, true, P::ANSI256},
      {{{"TERM", "xterm-256color"}}, false, P::None},
      {{{"TERM", "xterm"}}, true, P::ANSI16},
      {{{"TERM", "linux"}}, true, P::ANSI16},
      {{{"TERM", "xterm-color"}}, true, P::ANSI16},
      {{{"TERM", "ansi"}}, true, P::ANSI16},
      {{{"TERM", "vt100"}}, true, P::None},
      {{{"TERM", "alacritty"}}, true, P::TrueColor},
      {{{"TERM", "contour"}}, true, P::TrueColor},
      {{{"TERM", "rio"}}, true, P::TrueColor},
      {{{"TERM", "wezterm"}}, true, P::TrueColor},
      {{{"TERM", "xterm-ghostty"}}, true, P::TrueColor},
      {{{"TERM", "xterm-kitty"}}, true, P::TrueColor},
      {{{"TERM", "xterm-kitty-x"}}, true, P::None},  // the true-colour names match whole
      {{{"COLORTERM", "truecolor"}}, true, P::TrueColor},
      {{{"COLORTERM", "24BIT"}, {"TERM", "xterm"}}, true, P::TrueColor},
      {{{"COLORTERM", "TrueColor"}, {"TERM", "screen-256color"}}, true, P::ANSI256},
      {{{"COLORTERM", "truecolor"}, {"TERM", "screen"}, {"TERM_PROGRAM", "tmux"}}, true, P::TrueColor},
      {{{"COLORTERM", "truecolor"}, {"TERM", "xterm-screen"}}, true, P::TrueColor},
      {{{"COLORTERM", "yes"}}, true, P::ANSI256},
      {{{"COLORTERM", "True"}}, true, P::ANSI256},
      {{{"COLORTERM", "other"}, {"TERM", "xterm"}}, true, P::ANSI16},
      {{{"GOOGLE_CLOUD_SHELL", "true"}, {"TERM", "xterm"}}, true, P::TrueColor},
      {{{"GOOGLE_CLOUD_SHELL", "1"}, {"TERM", "xterm"}}, true, P::ANSI16},
      {{{"CI", "1"}, {"COLORTERM", "truecolor"}}, true, P::None},
      {{{"CI", ""}, {"COLORTERM", "truecolor"}}, true, P::TrueColor},
      {{{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}, true, P::None},
      {{{"NO_COLOR", ""}, {"COLORTERM", "truecolor"}}, true, P::TrueColor},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false, P::None},
      {{{"CLICOLOR", "0"}, {"TERM", "xterm-256color"}}, true, P::None},
      {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "0"}, {"TERM", "xterm-256color"}}, true, P::None},
      {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}}, true, P::ANSI256},
      {{{"CLICOLOR", "1"}, {"TERM", "xterm-256color"}}, true, P::ANSI256},
      // Forcing lifts only "no colour" to 16 colours, and never lowers a richer capability.
      {{{"CLICOLOR_FORCE", "1"}}, false, P::ANSI16},
      {{{"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}}, false, P::ANSI16},
      {{{"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}}, true, P::ANSI256},
      {{{"CLICOLOR_FORCE", "1"}, {"CI", "true"}}, true, P::ANSI16},
      {{{"CLICOLOR_FORCE", "0"}}, false, P::None},
      {{{"CLICOLOR_FORCE", "1"}, {"TERM", "dumb"}}, true, P::ANSI16},
  };
  for (const ProfileCase& c : cases) {
    std::string label;
    // The rows share one EXPECT, so the label is what tells a failing row from the others. The map
    // yields its keys sorted, not in the order written in the table.
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    label += c.terminal ? "(terminal)" : "(not a terminal)";
    EXPECT_EQ(detectColorProfile(MapEnvironment(c.env), c.terminal), c.want) << label;
  }
}

// The expected strings are bare parameters, without the leading escape and the closing "m", which
// render adds.
struct ColourRow {
  const char* hex;
  const char* trueColor;
  const char* ansi256;
  const char* ansi16;
};

TEST(ColorAttribute, EveryColourOfThePaletteAtEveryCapability) {
  // The 256-colour values come from the 6x6x6 cube with channel levels 0, 95, 135, 175, 215 and
  // 255. For #C79FD7 the channels 199, 159 and 215 are nearest to levels 4, 3 and 4, giving 16 +
  // 36*4 + 6*3 + 4 = 182. Greys use the cube too: #737373 lies midway between 95 and 135, takes
  // the upper level and gives 102.
  const std::vector<ColourRow> rows = {
      {"#C79FD7", "38;2;199;159;215", "38;5;182", "95"}, {"#737373", "38;2;115;115;115", "38;5;102", "90"},
      {"#FFD75F", "38;2;255;215;95", "38;5;221", "93"},  {"#FF5F5F", "38;2;255;95;95", "38;5;203", "91"},
      {"#A5D6A7", "38;2;165;214;167", "38;5;151", "92"}, {"#404040", "38;2;64;64;64", "38;5;59", "90"},
      {"#FF4D4D", "38;2;255;77;77", "38;5;203", "91"},   {"#BD93F9", "38;2;189;147;249", "38;5;141", "95"},
      {"#87FF87", "38;2;135;255;135", "38;5;120", "92"}, {"#87D787", "38;2;135;215;135", "38;5;114", "92"},
      {"#FFAF5F", "38;2;255;175;95", "38;5;215", "91"},  {"#FF6B6B", "38;2;255;107;107", "38;5;203", "91"},
  };
  for (const ColourRow& r : rows) {
    EXPECT_EQ(colorAttribute(r.hex, ColorProfile::TrueColor), r.trueColor) << r.hex;
    EXPECT_EQ(colorAttribute(r.hex, ColorProfile::ANSI256), r.ansi256) << r.hex;
    EXPECT_EQ(colorAttribute(r.hex, ColorProfile::ANSI16), r.ansi16) << r.hex;
    EXPECT_EQ(colorAttribute(r.hex, ColorProfile::None), "") << r.hex;
  }
}

TEST(ColorAttribute, GeneralColoursAndBadInput) {
  // Black and white map to the cube's corners, 16 and 231, not to the basic entries 0 and 15.
  EXPECT_EQ(colorAttribute("#000000", ColorProfile::ANSI256), "38;5;16");
  EXPECT_EQ(colorAttribute("#ffffff", ColorProfile::ANSI256), "38;5;231");
  // 0x5f, 0x87 and 0xaf are levels 1, 2 and 3, so the index is 16 + 36 + 12 + 3 = 67.
  EXPECT_EQ(colorAttribute("#5f87af", ColorProfile::ANSI256), "38;5;67");  // a cube colour itself
  EXPECT_EQ(colorAttribute("#000000", ColorProfile::ANSI16), "30");
  EXPECT_EQ(colorAttribute("#FFFFFF", ColorProfile::ANSI16), "97");
  EXPECT_EQ(colorAttribute("#C0C0C0", ColorProfile::ANSI16), "37");
  // The darker primaries use the codes from 30 and the full-strength ones those from 90: #800000
  // gives 31, #0000FF gives 94.
  EXPECT_EQ(colorAttribute("#800000", ColorProfile::ANSI16), "31");
  EXPECT_EQ(colorAttribute("#0000FF", ColorProfile::ANSI16), "94");
  EXPECT_EQ(colorAttribute("#00FFFF", ColorProfile::ANSI16), "96");
  EXPECT_EQ(colorAttribute("#008000", ColorProfile::ANSI16), "32");
  // A colour needs the "#" and exactly six hex digits. Five, seven, a non-hex letter or a trailing
  // blank make the whole string unusable rather than being partly read.
  for (const char* bad : {"", "#", "C79FD7", "#C79FD", "#C79FD7F", "#G79FD7", "#c79fd7 "}) {
    EXPECT_EQ(colorAttribute(bad, ColorProfile::TrueColor), "") << bad;
    EXPECT_EQ(colorAttribute(bad, ColorProfile::ANSI16), "") << bad;
  }
}

// One style has bold and colour, the other colour alone, so the tests can tell the two attributes
// apart.
const Style kTitle{"#C79FD7", true};
const Style kSubtle{"#737373", false};

TEST(StyleRender, WrapsEachLineInTheCapabilitysSequence) {
  // Bold comes first and is joined to the colour parameter by a semicolon, in a single sequence.
  EXPECT_EQ(kTitle.render("CPU", ColorProfile::ANSI256), "\x1b[1;38;5;182mCPU\x1b[0m");
  EXPECT_EQ(kTitle.render("CPU", ColorProfile::TrueColor), "\x1b[1;38;2;199;159;215mCPU\x1b[0m");
  EXPECT_EQ(kTitle.render("CPU", ColorProfile::ANSI16), "\x1b[1;95mCPU\x1b[0m");
  EXPECT_EQ(kSubtle.render("dim", ColorProfile::ANSI256), "\x1b[38;5;102mdim\x1b[0m");
  // Empty text still gets the opening sequence and the reset, so the result is not an empty
  // string.
  EXPECT_EQ(kTitle.render("", ColorProfile::ANSI16), "\x1b[1;95m\x1b[0m");
  // A style without a usable colour still carries its bold.
  EXPECT_EQ((Style{"", true}).render("b", ColorProfile::ANSI16), "\x1b[1mb\x1b[0m");
  // With neither colour nor bold there is nothing to open, and so no reset is added either.
  EXPECT_EQ((Style{"", false}).render("b", ColorProfile::ANSI16), "b");
}

TEST(StyleRender, NoColourAddsNothingNotEvenBold) {
  EXPECT_EQ(kTitle.render("CPU 12%", ColorProfile::None), "CPU 12%");
  // Normalising and padding still happen without colour. The tab becomes four blanks, which makes
  // the first line six cells wide, so "c" gets five blanks.
  EXPECT_EQ(kTitle.render("a\tb\r\nc", ColorProfile::None), "a    b\nc     ");
}

// A trailing newline leaves an empty last line that is styled and padded like the rest: after
// "longer" it gets six blanks, while the three-cell first line gets three.
TEST(StyleRender, NormalisesAndPadsMultiLineText) {
  EXPECT_EQ(kSubtle.render("a\tb", ColorProfile::ANSI16), "\x1b[90ma    b\x1b[0m");
  // CR LF becomes one newline; a lone CR stays.
  EXPECT_EQ(kSubtle.render("ab\r\nc\rd", ColorProfile::ANSI16), "\x1b[90mab\x1b[0m\n\x1b[90mc\rd\x1b[0m");
  // Lines are padded outside the colour, up to the widest line's display width.
  EXPECT_EQ(kTitle.render("\xe2\x97\x89 x\nlonger\n", ColorProfile::ANSI16),
            "\x1b[1;95m\xe2\x97\x89 x\x1b[0m   \n\x1b[1;95mlonger\x1b[0m\n\x1b[1;95m\x1b[0m      ");
  // The ideograph is three bytes but two cells, as wide as "ab", so neither line is padded.
  EXPECT_EQ(kTitle.render("\xe4\xb8\x80\nab", ColorProfile::None), "\xe4\xb8\x80\nab");
}

TEST(StyleRender, NestedRenderingIsWrappedWhole) {
  const std::string inner = kTitle.render("in", ColorProfile::ANSI16);
  // The inner reset ends the outer colour too, and render does not reopen it: the ">" follows the
  // reset directly.
  EXPECT_EQ(kSubtle.render("<" + inner + ">", ColorProfile::ANSI16), "\x1b[90m<\x1b[1;95min\x1b[0m>\x1b[0m");
}

// The override outlasts this test, since it belongs to the process. The other tests do not depend
// on it because they name a capability in each render call.
TEST(ColorProfileOverride, FixesTheProcessCapability) {
  overrideColorProfile(ColorProfile::ANSI256);
  EXPECT_EQ(colorProfile(), ColorProfile::ANSI256);
  EXPECT_EQ(kTitle.render("CPU"), "\x1b[1;38;5;182mCPU\x1b[0m");
  overrideColorProfile(ColorProfile::None);
  EXPECT_EQ(colorProfile(), ColorProfile::None);
  EXPECT_EQ(kTitle.render("CPU"), "CPU");
}

TEST(StyleRender, IsSafeFromSeveralThreads) {
  // Sized before the threads start and not resized afterwards, so each thread can write its own
  // element without a lock.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // The index is captured by value because the loop goes on changing t while the thread runs.
    threads.emplace_back([&results, t] {
      for (int i = 0; i < 200; ++i) {
        (void)colorProfile();
        // The last round has i = 199, and 199 % 4 is 3. The expected text therefore relies on
        // TrueColor having the value 3 in the enum.
        results[t] = kTitle.render("CPU\nx", static_cast<ColorProfile>(i % 4));
      }
    });
  }
  // The joins must come before the results are read; until then the threads may still be writing
  // them.
  for (std::thread& th : threads) th.join();
  for (const std::string& r : results)
    EXPECT_EQ(r, "\x1b[1;38;2;199;159;215mCPU\x1b[0m\n\x1b[1;38;2;199;159;215mx\x1b[0m  ");
}

}  // namespace
}  // namespace dorvik::term
