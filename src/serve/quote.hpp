#pragma once
// Outside text quoted in a message: a command-line argument written back on standard error.
#include <string>
#include <string_view>

namespace dorvik::serve {

// Printable ASCII stays, a backslash and every other byte become \xNN, and only the first
// 64 bytes are kept ("..." marks the cut), so no argument can write a control sequence or a
// line of its own into the message.
std::string quoteForMessage(std::string_view text);

}  // namespace dorvik::serve
