#pragma once
// What the runtime runs: Init once, Update for every message, View after updates.
#include <string>

#include "platform/tui/cmd.hpp"
#include "platform/tui/msg.hpp"

namespace dorvik::tui {

class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  // Changes the model in place; called on the event-loop thread only.
  virtual Cmd Update(const Msg& msg) = 0;
  // The whole screen as text, lines separated by "\n".
  virtual std::string View() const = 0;
};

}  // namespace dorvik::tui
