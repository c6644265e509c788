/*
 * Decides how much colour the terminal can show and wraps text in the matching escape sequences.
 * The profile comes from an override if one is set, else from a single look at the environment and
 * standard output. Rendering cleans up tabs and line ends, fetches the opening sequence for the
 * style from a per-thread cache, and wraps each line separately. The shared state is the atomic
 * override and the detected profile, which is written once.
 */
#include "platform/term/style.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/term/color.hpp"
#include "platform/term/width.hpp"
#include "platform/text.hpp"

namespace dorvik::term {
namespace {

// The first match wins, so the order matters: COLORTERM is asked before the terminal's name, and
// exact names before substrings.
ColorProfile profileOfTerminal(const Environment& env) {
  if (env.value("GOOGLE_CLOUD_SHELL") == "true") return ColorProfile::TrueColor;
  const std::string term = env.value("TERM");
  const std::string colorTerm = text::asciiLower(env.value("COLORTERM"));
  if (colorTerm == "24bit" || colorTerm == "truecolor") {
    // A TERM beginning with "screen" lowers the claim to 256 colours unless TERM_PROGRAM says
    // tmux.
    if (term.starts_with("screen") && env.value("TERM_PROGRAM") != "tmux") return ColorProfile::ANSI256;
    return ColorProfile::TrueColor;
  }
  if (colorTerm == "yes" || colorTerm == "true") return ColorProfile::ANSI256;
  if (term == "alacritty" || term == "contour" || term == "rio" || term == "wezterm" || term == "xterm-ghostty" ||
      term == "xterm-kitty") {
    return ColorProfile::TrueColor;
  }
  // Compares the whole name, so "xterm-256color" passes on to the substring tests. There
  // "256color" has to precede "color", which it also contains.
  if (term == "linux" || term == "xterm") return ColorProfile::ANSI16;
  if (text::contains(term, "256color")) return ColorProfile::ANSI256;
  if (text::contains(term, "color") || text::contains(term, "ansi")) return ColorProfile::ANSI16;
  return ColorProfile::None;
}

// -1 means no override; any other value is a ColorProfile cast to int.
std::atomic<int> overriddenProfile{-1};

// The opening sequence of a style at a capability, empty when nothing is to be added.
std::string openingSequence(std::string_view hex, bool bold, ColorProfile profile) {
  if (profile == ColorProfile::None) return {};
  const std::string colour = colorAttribute(hex, profile);
  if (!bold && colour.empty()) return {};
  std::string seq = "\x1b[";
  // Bold and colour share one sequence, separated by a semicolon: bold with 256-colour index 208
  // gives ESC [1;38;5;208m.
  if (bold) seq += '1';
  if (bold && !colour.empty()) seq += ';';
  seq += colour;
  seq += 'm';
  return seq;
}

// Rendering runs many times a redraw with a handful of styles, so each thread keeps the
// opening sequences it has built.
const std::string& cachedOpening(std::string_view hex, bool bold, ColorProfile profile) {
  struct Entry {
    std::string hex;
    bool bold;
    ColorProfile profile;
    std::string sequence;
  };
  // One cache per thread needs no lock. The returned reference holds until the next call on the
  // same thread, which may erase an entry or make the vector reallocate.
  thread_local std::vector<Entry> cache;
  for (const Entry& e : cache) {
    if (e.bold == bold && e.profile == profile && e.hex == hex) return e.sequence;
  }
  constexpr std::size_t kMaxEntries = 64;  // styles are few; this only bounds odd callers
  // Drops the entry added first, however recently it was used.
  if (cache.size() >= kMaxEntries) cache.erase(cache.begin());
  cache.push_back({std::string(hex), bold, profile, openingSequence(hex, bold, profile)});
  return cache.back().sequence;
}

constexpr std::string_view kReset = "\x1b[0m";

// CR LF becomes LF and each tab four blanks; returns false when the text needs neither.
bool normalise(std::string_view text, std::string& out) {
  if (text.find_first_of("\r\t") == std::string_view::npos) return false;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Skips a CR just when an LF follows, and the LF is copied on the next round. A lone CR stays
    // in the text.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\t') {
      out.append(4, ' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

ColorProfile detectColorProfile(const Environment& env, bool stdoutIsTerminal) {
  const std::string noColor = env.value("NO_COLOR");
  const std::string cliColor = env.value("CLICOLOR");
  const std::string force = env.value("CLICOLOR_FORCE");
  const bool forced = !force.empty() && force != "0";
  // A non-empty NO_COLOR wins over everything, CLICOLOR_FORCE included, whereas CLICOLOR=0 gives
  // way to a force.
  if (!noColor.empty() || (cliColor == "0" && !forced)) return ColorProfile::None;

  ColorProfile profile = ColorProfile::None;
  if (stdoutIsTerminal && env.value("CI").empty()) profile = profileOfTerminal(env);
  // Forcing lifts a result of no colour to 16 colours, for instance when output is piped or CI is
  // set; a richer detected profile stays.
  if (profile == ColorProfile::None && forced) profile = ColorProfile::ANSI16;
  return profile;
}

ColorProfile colorProfile() {
  // Read on every call, ahead of the detected value, so an override also takes effect after
  // detection has run.
  const int overridden = overriddenProfile.load(std::memory_order_acquire);
  if (overridden >= 0) return static_cast<ColorProfile>(overridden);
  static std::once_flag once;
  static ColorProfile detected = ColorProfile::None;
  // call_once makes concurrent first callers wait until `detected` is written. Later changes to
  // the environment are not noticed.
  std::call_once(once, [] { detected = detectColorProfile(processEnvironment(), ::isatty(1) == 1); });
  return detected;
}

void overrideColorProfile(ColorProfile profile) {
  overriddenProfile.store(static_cast<int>(profile), std::memory_order_release);
}

std::string colorAttribute(std::string_view hex, ColorProfile profile) {
  const std::optional<Rgb> rgb = parseHexColor(hex);
  if (!rgb) return {};
  switch (profile) {
    case ColorProfile::None: return {};
    case ColorProfile::TrueColor:
      return "38;2;" + std::to_string(rgb->r) + ";" + std::to_string(rgb->g) + ";" + std::to_string(rgb->b);
    case ColorProfile::ANSI256: return "38;5;" + std::to_string(ansi256Index(*rgb));
    case ColorProfile::ANSI16: {
      const int index = ansi16Index(*rgb);
      // Slots 0 to 7 are attributes 30 to 37 and the bright ones 90 to 97: slot 12 gives 90 + 12 -
      // 8 = 94.
      return std::to_string(index < 8 ? 30 + index : 90 + index - 8);
    }
  }
  return {};
}

std::string Style::render(std::string_view text) const { return render(text, colorProfile()); }

std::string Style::render(std::string_view text, ColorProfile profile) const {
  std::string normalised;
  // From here `text` may point into `normalised`, which therefore has to live until the function
  // returns.
  if (normalise(text, normalised)) text = normalised;
  const std::string& open = cachedOpening(foreground, bold, profile);
  // 0 marks a style that adds nothing; the reset is then left out too, so the text stays free of
  // escape sequences.
  const std::size_t wrap = open.empty() ? 0 : open.size() + kReset.size();

  const std::size_t firstNewline = text.find('\n');
  if (firstNewline == std::string_view::npos) {
    if (wrap == 0) return std::string(text);
    std::string out;
    out.reserve(text.size() + wrap);
    out.append(open).append(text).append(kReset);
    return out;
  }

  // Several lines: each is wrapped on its own, then all are padded to the widest.
  struct Line {
    std::string_view text;
    int width;
  };
  std::vector<Line> lines;
  int widest = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    const std::string_view line = text.substr(start, end - start);
    // Measured before the sequences are added, so they cannot count towards the width.
    const int width = lineWidth(line);
    widest = std::max(widest, width);
    lines.push_back({line, width});
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::string out;
  out.reserve(text.size() + lines.size() * (wrap + static_cast<std::size_t>(widest)));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    if (wrap != 0) out.append(open);
    out.append(lines[i].text);
    if (wrap != 0) out.append(kReset);
    // The padding follows the reset and so lies outside the styled span. "ab\nc" gets one blank
    // after "c"; text without a newline returned earlier, unpadded.
    out.append(static_cast<std::size_t>(widest - lines[i].width), ' ');
  }
  return out;
}

}  // namespace dorvik::term
