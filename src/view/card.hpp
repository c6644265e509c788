#pragma once
// The record every card builder returns.
#include <string>
#include <vector>

namespace dorvik {

struct cardData {
  std::string icon;
  std::string title;
  std::vector<std::string> lines;
};

}  // namespace dorvik
