#pragma once
// Commands a model hands back to the runtime: the only way it schedules work.
#include <chrono>
#include <functional>
#include <vector>

#include "platform/clock.hpp"
#include "platform/tui/msg.hpp"

namespace dorvik::tui {

struct Cmd {
  enum class Kind { None, Tick, Batch, Quit, Background };

  Kind kind = Kind::None;
  // Tick: the message `onTick(firing time)` is delivered once, `delay` after the start.
  std::chrono::nanoseconds delay{0};
  std::function<Msg(TimePoint)> onTick;
  // Batch: every command is started, each delivers its own messages.
  std::vector<Cmd> commands;
  // Background: runs on a thread of its own; its message is delivered when it returns.
  std::function<Msg()> work;

  bool isNone() const { return kind == Kind::None; }
};

inline Cmd none() { return Cmd{}; }

inline Cmd quit() {
  Cmd c;
  c.kind = Cmd::Kind::Quit;
  return c;
}

inline Cmd tick(std::chrono::nanoseconds delay, std::function<Msg(TimePoint)> onTick) {
  Cmd c;
  c.kind = Cmd::Kind::Tick;
  c.delay = delay;
  c.onTick = std::move(onTick);
  return c;
}

inline Cmd batch(std::vector<Cmd> commands) {
  Cmd c;
  c.kind = Cmd::Kind::Batch;
  c.commands = std::move(commands);
  return c;
}

inline Cmd background(std::function<Msg()> work) {
  Cmd c;
  c.kind = Cmd::Kind::Background;
  c.work = std::move(work);
  return c;
}

}  // namespace dorvik::tui
