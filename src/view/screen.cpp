// The card frame, the one- and two-column layouts, and the whole screen under the header.
#include "view/screen.hpp"

#include <algorithm>
#include <cstddef>

#include "platform/term/join.hpp"
#include "platform/term/width.hpp"
#include "view/cards/cards.hpp"
#include "view/header.hpp"
#include "view/palette.hpp"

namespace dorvik {
namespace {

constexpr int minRuleLength = 4;
constexpr int minColumnWidth = 38;
constexpr int oneColumnMaxWidth = 80;
constexpr std::string_view ruleGlyph = "\u254C";

int countLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

}  // namespace

int maxInt(int a, int b) { return a > b ? a : b; }

std::vector<cardData> buildCards(const MetricsSnapshot& m) {
  std::vector<cardData> cards;
  cards.reserve(7);
  cards.push_back(renderCPUCard(m.CPU));
  cards.push_back(renderMemoryCard(m.Memory));
  cards.push_back(renderDiskCard(m.Disks, m.DiskIO));
  cards.push_back(renderBatteryCard(m.Batteries, m.Thermal));
  cards.push_back(renderProcessCard(m.TopProcesses));
  cards.push_back(renderNetworkCard(m.Network, m.Proxy, m.DefaultRouteIP));
  if (hasSensorData(m.Sensors)) cards.push_back(renderSensorsCard(m.Sensors));
  return cards;
}

std::string renderCard(const cardData& data, int width, int height) {
  std::string titleText;
  titleText.reserve(data.icon.size() + 1 + data.title.size());
  titleText += data.icon;
  titleText += ' ';
  titleText += data.title;

  // Computed wide so that no width the caller passes can overflow.
  const long long wanted = static_cast<long long>(width) - term::lineWidth(titleText) - 2;
  const auto lineLen = static_cast<std::size_t>(wanted < minRuleLength ? minRuleLength : wanted);
  std::string rule;
  rule.reserve(lineLen * ruleGlyph.size());
  for (std::size_t i = 0; i < lineLen; ++i) rule += ruleGlyph;

  std::size_t contentSize = 0;
  for (const std::string& line : data.lines) contentSize += line.size() + 1;

  std::string out;
  const int fill = height > 0 ? height : 0;
  out.reserve(titleText.size() + rule.size() + 64 + contentSize + static_cast<std::size_t>(fill));
  out += titleStyle.render(titleText);
  out += "  ";
  out += lineStyle.render(rule);
  out += '\n';
  for (std::size_t i = 0; i < data.lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += data.lines[i];
  }
  // Lines that hold newlines count as several, so the count is taken on the text itself.
  for (int lines = countLines(out); lines < height; ++lines) out += '\n';
  return out;
}

std::string renderTwoColumns(const std::vector<cardData>& cards, int width) {
  if (cards.empty()) return {};
  const int cw = maxInt(width / 2 - 2, minColumnWidth);

  std::vector<std::string> rows;
  rows.reserve(cards.size());  // rows and the empty lines between them
  for (std::size_t i = 0; i < cards.size(); i += 2) {
    const cardData& leftCard = cards[i];
    const cardData* rightCard = i + 1 < cards.size() ? &cards[i + 1] : nullptr;

    std::string left = renderCard(leftCard, cw, 0);
    int targetHeight = countLines(left);
    if (rightCard != nullptr) {
      targetHeight = maxInt(targetHeight, countLines(renderCard(*rightCard, cw, 0)));
    }
    // Rendering again at the pair's height lets both columns end on the same line.
    left = renderCard(leftCard, cw, targetHeight);

    if (!rows.empty()) rows.emplace_back();
    if (rightCard == nullptr) {
      rows.push_back(std::move(left));
    } else {
      rows.push_back(
          term::joinHorizontal({std::move(left), std::string("  "), renderCard(*rightCard, cw, targetHeight)}));
    }
  }
  return term::joinVertical(rows);
}

std::string renderBody(const MetricsSnapshot& metrics, int width) {
  const std::vector<cardData> cards = buildCards(metrics);
  if (width > oneColumnMaxWidth) return renderTwoColumns(cards, width);
  std::vector<std::string> blocks;
  blocks.reserve(cards.size() * 2);
  for (const cardData& card : cards) {
    if (!blocks.empty()) blocks.emplace_back();
    blocks.push_back(renderCard(card, 0, 0));
  }
  return term::joinVertical(blocks);
}

std::string joinScreen(std::string header, std::string_view body) {
  header.reserve(header.size() + 1 + body.size());
  header += '\n';
  header += body;
  return header;
}

std::string renderScreen(const MetricsSnapshot& metrics, const std::string& errMessage, long long animFrame, int width,
                         const LocalDate& today) {
  return joinScreen(renderHeader(metrics, errMessage, animFrame, width, today), renderBody(metrics, width));
}

}  // namespace dorvik
