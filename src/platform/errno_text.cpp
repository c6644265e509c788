#include "platform/errno_text.hpp"

#include <system_error>

namespace dorvik {

std::string errnoText(int err) { return std::generic_category().message(err); }

std::string errnoPhrase(int err) {
  std::string text = errnoText(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace dorvik
