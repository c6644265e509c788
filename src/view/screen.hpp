#pragma once
// The screen below the header: the card frame, the columns, and the whole ready screen.
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "records/snapshot.hpp"
#include "view/card.hpp"

namespace dorvik {

std::vector<cardData> buildCards(const MetricsSnapshot& m);
std::string renderCard(const cardData& data, int width, int height);
std::string renderTwoColumns(const std::vector<cardData>& cards, int width);
int maxInt(int a, int b);
// The cards in one column (width <= 80) or two: everything under the header. It changes only
// with the snapshot and the width, not with the mascot.
std::string renderBody(const MetricsSnapshot& metrics, int width);
// The header, a newline and the body.
std::string joinScreen(std::string header, std::string_view body);
// Header, newline and the cards in one column (width <= 80) or two.
std::string renderScreen(const MetricsSnapshot& metrics, const std::string& errMessage, long long animFrame, int width,
                         const LocalDate& today);

}  // namespace dorvik
