#pragma once
// Messages that reach a model's Update: the runtime's own (keys, window size, quit) and any
// value a program defines for itself (its ticks, the results of background work).
#include <any>
#include <string>
#include <type_traits>
#include <utility>

namespace dorvik::tui {

// One key press, by name: "q", "Q", "esc", "ctrl+c", "alt+q", "up", "f1", "enter", ...
struct KeyMsg {
  std::string name;
};

// The terminal's size in character cells, at start and after every resize.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// Ends the run when it reaches the loop, like the quit command.
struct QuitMsg {};

// A message of any copyable type. An empty Msg carries nothing and is never delivered.
class Msg {
 public:
  Msg() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Msg>>>
  Msg(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design

  template <class T>
  const T* as() const {
    return std::any_cast<T>(&value_);
  }
  template <class T>
  bool is() const {
    return as<T>() != nullptr;
  }
  bool empty() const { return !value_.has_value(); }

 private:
  std::any value_;
};

}  // namespace dorvik::tui
