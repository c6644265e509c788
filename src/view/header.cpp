// The header: title, health score and hardware line, the walking mascot, the error line.
#include "view/header.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

#include "platform/term/join.hpp"
#include "platform/term/sanitize.hpp"
#include "view/palette.hpp"

namespace dorvik {
namespace {

// Every backslash below is one backslash character of the drawing.
constexpr std::array<std::array<std::string_view, 4>, 4> dorvikBody{{
    {"     /\\_/\\", " ___/ o o \\", "/___   =-= /", "\\____)-m-m)"},
    {"     /\\_/\\", " ___/ o o \\", "/___   =-= /", "\\____)mm__)"},
    {"     /\\_/\\", " ___/ \u00B7 \u00B7 \\", "/___   =-= /", "\\___)-m__m)"},
    {"     /\\_/\\", " ___/ o o \\", "/___   =-= /", "\\____)-mm-)"},
}};

// The first three lines of every frame are the hat.
constexpr std::size_t hatLines = 3;
constexpr std::array<std::array<std::string_view, 6>, 4> dorvikBodyWithHat{{
    {"       *", "      /o\\", "     {/\\_/\\}", "  ___/ o o \\", " /___  =-= /", " \\____)-m-m)"},
    {"       *", "      /o\\", "     {/\\_/\\}", "  ___/ o o \\", " /___  =-= /", " \\____)mm__)"},
    {"       *", "      /o\\", "     {/\\_/\\}", "  ___/ \u00B7 \u00B7 \\", " /___  =-= /", " \\___)-m__m)"},
    {"       *", "      /o\\", "     {/\\_/\\}", "  ___/ o o \\", " /___  =-= /", " \\____)-mm-)"},
}};

// A modulo that stays in [0, n) for any counter, so a wrapped counter never indexes out of range.
long long positiveModulo(long long value, long long n) {
  long long r = value % n;
  return r < 0 ? r + n : r;
}

template <class Frame>
std::string indentFrame(const Frame& frame, std::size_t styledLines, const std::string& indent) {
  std::string out;
  out.reserve(frame.size() * (indent.size() + 40));
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (i > 0) out += '\n';
    out += indent;
    if (i < styledLines) {
      out += hatStyle.render(frame[i]);
    } else {
      out += frame[i];
    }
  }
  return out;
}

}  // namespace

bool isChristmasSeason(const LocalDate& today) { return today.month == 12 && today.day >= 10 && today.day <= 31; }

term::Style getScoreStyle(std::int64_t score) {
  if (score >= 90) return term::Style{"#87FF87", true};
  if (score >= 75) return term::Style{"#87D787", true};
  if (score >= 60) return term::Style{"#FFD75F", true};
  if (score >= 40) return term::Style{"#FFAF5F", true};
  return term::Style{"#FF6B6B", true};
}

std::string getDorvikFrame(long long animFrame, int termWidth, const LocalDate& today) {
  const bool isChristmas = isChristmasSeason(today);
  const auto frameIndex = static_cast<std::size_t>(positiveModulo(animFrame, 4));

  const long long maxPos = termWidth > 15 ? static_cast<long long>(termWidth) - 15 : 0;
  const long long cycleLength = maxPos == 0 ? 1 : 2 * maxPos;
  long long pos = positiveModulo(animFrame, cycleLength);
  if (pos > maxPos) pos = cycleLength - pos;
  const std::string indent(static_cast<std::size_t>(pos), ' ');

  if (isChristmas) return indentFrame(dorvikBodyWithHat[frameIndex], hatLines, indent);
  return indentFrame(dorvikBody[frameIndex], 0, indent);
}

HeaderText renderHeaderText(const MetricsSnapshot& m, const std::string& errMsg) {
  const HardwareInfo& hw = m.Hardware;

  std::string headerLine;
  headerLine.reserve(256);
  headerLine += titleStyle.render("Dorvik Status");
  headerLine += "  ";
  headerLine += subtleStyle.render("Health ");
  headerLine += getScoreStyle(m.HealthScore).render(fmt::format("\u25CF {}", m.HealthScore));
  headerLine += "  ";

  std::string info;
  info.reserve(160);
  bool anyPart = false;
  auto addPart = [&info, &anyPart](std::string_view part) {
    if (anyPart) info += " \u00B7 ";
    info += part;
    anyPart = true;
  };
  if (!hw.Model.empty()) addPart(primaryStyle.render(term::sanitize(hw.Model)));
  if (!hw.CPUModel.empty()) {
    std::string cpuInfo = term::sanitize(hw.CPUModel);
    // Only the first GPU is consulted: it is the built-in one on the machines shown here.
    if (!m.GPU.empty() && m.GPU.front().CoreCount > 0) {
      cpuInfo += fmt::format(" ({}GPU)", m.GPU.front().CoreCount);
    }
    addPart(cpuInfo);
  }
  if (!hw.TotalRAM.empty() || !hw.DiskSize.empty()) {
    std::string sizes = term::sanitize(hw.TotalRAM);
    if (!hw.TotalRAM.empty() && !hw.DiskSize.empty()) sizes += '/';
    sizes += term::sanitize(hw.DiskSize);
    addPart(sizes);
  }
  if (!hw.OSVersion.empty()) addPart(term::sanitize(hw.OSVersion));
  // With no parts the line ends in the two blanks, with nothing styled after them.
  if (anyPart) headerLine += subtleStyle.render(info);

  HeaderText text;
  text.line = std::move(headerLine);
  if (!errMsg.empty()) text.error = dangerStyle.render("ERROR: " + term::sanitize(errMsg));
  return text;
}

std::string composeHeader(const HeaderText& text, long long animFrame, int termWidth, const LocalDate& today) {
  std::string mascot = getDorvikFrame(animFrame, termWidth, today);
  if (text.error.empty()) {
    std::string out;
    out.reserve(text.line.size() + 1 + mascot.size());
    out += text.line;
    out += '\n';
    out += mascot;
    return out;
  }
  return term::joinVertical({text.line, std::string{}, std::move(mascot), text.error, std::string{}});
}

std::string renderHeader(const MetricsSnapshot& m, const std::string& errMsg, long long animFrame, int termWidth,
                         const LocalDate& today) {
  return composeHeader(renderHeaderText(m, errMsg), animFrame, termWidth, today);
}

}  // namespace dorvik
