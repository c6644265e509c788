/*
 * Lets a test drive an EventLoop step by step, with scripted messages and time that moves on
 * request. The harness wires the fakes into one loop; its helpers first move the clocks or post a
 * message, then hand whatever the inbox holds to the loop's step(). Jobs given to the spawner stay
 * queued until the test runs them. create() or start() has to come before advance() and deliver(),
 * which use the loop pointer unchecked.
 */
#pragma once
// A scripted model, a recording frame sink and a hand-cranked clock for driving EventLoop.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/tui/event_loop.hpp"
#include "support/fake_clock.hpp"

namespace dorvik::tui::testing {

// A message of the program under test.
struct Ping {
  std::string tag;
};

inline Cmd pingAfter(std::chrono::milliseconds delay, std::string tag) {
  return tick(delay, [tag](TimePoint) -> Msg { return Ping{tag}; });
}

class ScriptModel final : public Model {
 public:
  std::function<Cmd()> onInit;
  std::function<Cmd(const Msg&)> onUpdate;
  std::string view;
  std::vector<std::string> received;  // what Update saw, in order
  mutable int views = 0;

  Cmd Init() override { return onInit ? onInit() : none(); }
  Cmd Update(const Msg& msg) override {
    received.push_back(describe(msg));
    return onUpdate ? onUpdate(msg) : none();
  }
  std::string View() const override {
    ++views;
    return view;
  }

  static std::string describe(const Msg& msg) {
    if (const auto* p = msg.as<Ping>()) return "ping:" + p->tag;
    if (const auto* k = msg.as<KeyMsg>()) return "key:" + k->name;
    if (const auto* s = msg.as<WindowSizeMsg>()) {
      return "size:" + std::to_string(s->width) + "x" + std::to_string(s->height);
    }
    return "other";
  }
};

class RecordingSink final : public FrameSink {
 public:
  std::vector<std::string> writes;
  bool failing = false;

  MaybeError write(std::string_view bytes) override {
    // A refused write is not recorded, so `writes` holds accepted output only.
    if (failing) return Error("writing to the terminal: input/output error");
    writes.emplace_back(bytes);
    return std::nullopt;
  }
};

// Background jobs wait here until the test runs them.
class HeldJobs {
 public:
  bool refuse = false;
  std::vector<std::function<void()>> jobs;

  Spawner spawner() {
    // The returned function keeps a pointer to this object, which must therefore outlive the loop.
    return [this](std::function<void()> job) -> MaybeError {
      if (refuse) return Error("cannot start a background thread: resource unavailable");
      jobs.push_back(std::move(job));
      return std::nullopt;
    };
  }
  void runAll() {
    // The queue is emptied before the jobs run, so a job that spawns another does not disturb this
    // loop; the new one waits for the next runAll().
    auto pending = std::move(jobs);
    jobs.clear();
    for (auto& job : pending) job();
  }
};

struct LoopHarness {
  ScriptModel model;
  RecordingSink sink;
  HeldJobs jobs;
  dorvik::testing::FakeClock wall;
  SteadyTime now = SteadyTime{} + std::chrono::hours(1);
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  // Declared last, so it is destroyed first, while the fakes it refers to still exist.
  std::unique_ptr<EventLoop> loop;

  void create() {
    loop = std::make_unique<EventLoop>(model, sink, LoopClocks{[this] { return now; }, &wall}, inbox, jobs.spawner());
  }
  // Init and the first pass, as a run begins.
  void start() {
    create();
    loop->start();
    loop->step(inbox->takeAll());
  }
  void advance(std::chrono::milliseconds d) {
    // Both clocks move by the same amount before the single step, however long the jump.
    now += d;
    wall.advance(d);
    loop->step(inbox->takeAll());
  }
  void deliver(Msg msg) {
    inbox->post(std::move(msg));
    loop->step(inbox->takeAll());
  }
};

}  // namespace dorvik::tui::testing
