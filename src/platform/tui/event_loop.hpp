#pragma once
// The heart of the runtime, free of terminal and threads so it can be driven step by step:
// it owns the model, runs its commands, keeps the pending ticks and paces the frames.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/tui/cmd.hpp"
#include "platform/tui/inbox.hpp"
#include "platform/tui/model.hpp"
#include "platform/tui/renderer.hpp"

namespace dorvik::tui {

// Where frames go: the terminal, or a recorder in tests.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual MaybeError write(std::string_view bytes) = 0;
};

// Starts a job on a thread of its own; an error when no thread could be started.
using Spawner = std::function<MaybeError(std::function<void()> job)>;

struct LoopClocks {
  std::function<SteadyTime()> steady;  // ticks and frame pacing
  Clock* wall = nullptr;               // the firing time handed to a tick's function
};

// Messages the loop acts on itself; they never reach the model.
struct SignalMsg {
  int signal = 0;  // a terminating signal arrived: end the run and die of it
};
struct RuntimeErrorMsg {
  Error err;  // the terminal failed: end the run with this error
};

// Frames come at most this often; a render asked for sooner waits for the rest of it.
inline constexpr std::chrono::milliseconds kFrameInterval{16};

class EventLoop {
 public:
  EventLoop(Model& model, FrameSink& sink, LoopClocks clocks, std::shared_ptr<Inbox> inbox, Spawner spawn);

  // Calls Init and starts its command; the first frame is due at once.
  void start();
  // Delivers one message to Update (or acts on a runtime message) and starts its command.
  void handle(const Msg& msg);
  // Delivers every tick whose time has come, earliest first, in start order on ties.
  void fireDueTimers();
  // Draws the view when a change is waiting and the frame interval has passed.
  void renderIfDue();
  // One pass of the loop: the messages, then the due ticks, then the frame.
  void step(const std::vector<Msg>& messages);
  // When the loop next has work of its own: the earliest tick, or a deferred frame.
  std::optional<SteadyTime> nextWake() const;

  bool done() const { return done_; }
  const MaybeError& error() const { return error_; }
  int endSignal() const { return endSignal_; }
  std::size_t pendingTicks() const { return timers_.size(); }
  // The rows of the screen down to the last one the frames left text on; 0 for none.
  std::size_t rowsDrawn() const;

 private:
  struct Timer {
    SteadyTime due;
    std::uint64_t seq = 0;
    std::function<Msg(TimePoint)> onTick;
  };
  struct LaterFirst {
    bool operator()(const Timer& a, const Timer& b) const { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
  };

  void run(Cmd cmd);
  void fail(Error err);
  void render(SteadyTime now);

  Model& model_;
  FrameSink& sink_;
  LoopClocks clocks_;
  std::shared_ptr<Inbox> inbox_;
  Spawner spawn_;

  std::priority_queue<Timer, std::vector<Timer>, LaterFirst> timers_;
  std::uint64_t nextSeq_ = 0;

  int width_ = 0;
  int height_ = 0;
  bool dirty_ = false;
  bool fullRepaint_ = false;
  bool rendered_ = false;
  SteadyTime lastRender_{};
  std::string lastText_;
  RenderedFrame screen_;  // what the terminal shows

  bool done_ = false;
  MaybeError error_;
  int endSignal_ = 0;
};

// Runs the loop on the calling thread until it is done, sleeping on the inbox in between.
void runLoop(EventLoop& loop, Inbox& inbox);

}  // namespace dorvik::tui
