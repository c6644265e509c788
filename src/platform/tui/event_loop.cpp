/*
 * Feeds messages to the model and turns the commands it returns into timers, background jobs or
 * the end of the run. Each step handles messages, fires due ticks and then draws, so a burst of
 * updates costs one frame at most. Jobs answer through the inbox, and once done_ is set no further
 * message, tick or frame is processed.
 */
#include "platform/tui/event_loop.hpp"

#include <utility>

#include "platform/tui/renderer.hpp"

namespace dorvik::tui {

EventLoop::EventLoop(Model& model, FrameSink& sink, LoopClocks clocks, std::shared_ptr<Inbox> inbox, Spawner spawn)
    : model_(model),
      sink_(sink),
      clocks_(std::move(clocks)),
      inbox_(std::move(inbox)),
      spawn_(std::move(spawn)) {}

void EventLoop::start() {
  dirty_ = true;
  run(model_.Init());
}

void EventLoop::handle(const Msg& msg) {
  // Messages left in a batch after a quit or failure are dropped here.
  if (done_ || msg.empty()) return;
  if (const auto* sig = msg.as<SignalMsg>()) {
    endSignal_ = sig->signal;
    done_ = true;
    return;
  }
  if (const auto* failure = msg.as<RuntimeErrorMsg>()) {
    fail(failure->err);
    return;
  }
  if (msg.is<QuitMsg>()) {
    done_ = true;
    return;
  }
  if (const auto* size = msg.as<WindowSizeMsg>()) {
    // After a resize the terminal may have moved or dropped what it showed.
    fullRepaint_ = rendered_;
    width_ = size->width;
    height_ = size->height;
  }
  Cmd cmd = model_.Update(msg);
  dirty_ = true;
  run(std::move(cmd));
}

void EventLoop::run(Cmd cmd) {
  if (done_) return;
  switch (cmd.kind) {
    case Cmd::Kind::None: return;
    case Cmd::Kind::Quit: done_ = true; return;
    case Cmd::Kind::Tick:
      if (cmd.onTick) {
        const auto delay = std::chrono::duration_cast<SteadyTime::duration>(cmd.delay);
        timers_.push(Timer{clocks_.steady() + delay, nextSeq_++, std::move(cmd.onTick)});
      }
      return;
    case Cmd::Kind::Batch:
      // Once one command quits, the run() calls for the rest return at once.
      for (Cmd& sub : cmd.commands) run(std::move(sub));
      return;
    case Cmd::Kind::Background:
      if (cmd.work) {
        // The job holds the inbox, not the loop: it may finish after the run has ended.
        auto job = [inbox = inbox_, work = std::move(cmd.work)] { inbox->post(work()); };
        if (MaybeError err = spawn_(std::move(job))) fail(*err);
      }
      return;
  }
}

void EventLoop::fireDueTimers() {
  while (!done_ && !timers_.empty() && timers_.top().due <= clocks_.steady()) {
    // Copied out and popped before the call, because handling its message may push new timers and
    // reorder the queue.
    Timer timer = timers_.top();
    timers_.pop();
    handle(timer.onTick(clocks_.wall->now()));
  }
}

void EventLoop::renderIfDue() {
  if (done_ || !dirty_) return;
  const SteadyTime now = clocks_.steady();
  // A frame drawn at 100 ms holds back a change at 105 ms until 116 ms; dirty_ stays set, so
  // nextWake() asks for that moment.
  if (rendered_ && now < lastRender_ + kFrameInterval) return;
  render(now);
}

void EventLoop::render(SteadyTime now) {
  dirty_ = false;
  std::string text = model_.View();
  // Unchanged text leaves lastRender_ alone, so the next real change need not wait out a new
  // interval.
  if (rendered_ && !fullRepaint_ && text == lastText_) return;
  screen_ = renderFrame(std::move(screen_), text, width_, height_, fullRepaint_);
  if (!screen_.bytes.empty()) {
    if (MaybeError err = sink_.write(screen_.bytes)) {
      fail(*err);
      return;
    }
  }
  lastText_ = std::move(text);
  fullRepaint_ = false;
  rendered_ = true;
  lastRender_ = now;
}

void EventLoop::step(const std::vector<Msg>& messages) {
  for (const Msg& msg : messages) handle(msg);
  fireDueTimers();
  renderIfDue();
}

std::optional<SteadyTime> EventLoop::nextWake() const {
  std::optional<SteadyTime> wake;
  if (!timers_.empty()) wake = timers_.top().due;
  if (dirty_) {
    // Before the first frame the clock's epoch serves as a deadline already past, so the wait does
    // not sleep.
    const SteadyTime frameDue = rendered_ ? lastRender_ + kFrameInterval : SteadyTime{};
    if (!wake || frameDue < *wake) wake = frameDue;
  }
  return wake;
}

std::size_t EventLoop::rowsDrawn() const {
  std::size_t rows = screen_.lines.size();
  while (rows > 0 && screen_.lines[rows - 1].empty()) --rows;
  return rows;
}

void EventLoop::fail(Error err) {
  // The first error wins; later ones do not replace it.
  if (!error_) error_ = std::move(err);
  done_ = true;
}

void runLoop(EventLoop& loop, Inbox& inbox) {
  // What is queued already (the first window size) shapes the first frame.
  loop.step(inbox.takeAll());
  while (!loop.done()) loop.step(inbox.waitUntil(loop.nextWake()));
}

}  // namespace dorvik::tui
