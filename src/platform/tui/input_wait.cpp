/*
 * Maps a wait method to its implementation; anything but select gets poll().
 */
#include "platform/tui/input_wait.hpp"

namespace dorvik::tui {

std::unique_ptr<InputWait> makeInputWait(InputWaitMethod method) {
  return method == InputWaitMethod::select ? makeSelectWait() : makePollWait();
}

}  // namespace dorvik::tui
