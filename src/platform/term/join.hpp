#pragma once
// Joining blocks of lines: vertically left-aligned, horizontally top-aligned.
#include <string>
#include <vector>

namespace dorvik::term {

std::string joinVertical(const std::vector<std::string>& blocks);
std::string joinHorizontal(const std::vector<std::string>& blocks);

}  // namespace dorvik::term
