#pragma once
// Byte counts and transfer rates as text. Plain text, no styling: the hardware summary uses
// them as well as the cards.
#include <cstdint>
#include <string>

namespace dorvik {

std::string formatRate(double mb);
std::string humanBytes(std::uint64_t v);
std::string humanBytesShort(std::uint64_t v);
std::string humanBytesCompact(std::uint64_t v);

}  // namespace dorvik
