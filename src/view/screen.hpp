#pragma once
// The screen below the header: the card frame, the columns, and the whole ready screen.
#include <string>
#include <vector>

#include "collect/snapshot.hpp"
#include "view/card.hpp"

namespace dorvik {

std::vector<cardData> buildCards(const MetricsSnapshot& m);
std::string renderCard(const cardData& data, int width, int height);
std::string renderTwoColumns(const std::vector<cardData>& cards, int width);
int maxInt(int a, int b);
// Header, newline and the cards in one column (width <= 80) or two.
std::string renderScreen(const MetricsSnapshot& metrics, const std::string& errMessage,
                         long long animFrame, int width, const LocalDate& today);

}  // namespace dorvik
