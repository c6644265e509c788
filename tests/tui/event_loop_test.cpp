/*
 * Drives an EventLoop step by step and checks which messages reach the model, what is written to
 * the sink and how the run ends. The model's hooks return commands such as ticks, background jobs
 * and quit; tests then advance a controlled clock or post to the inbox and hand the messages to
 * the loop. This makes delays and frame pacing exact, with no real waiting. The last test instead
 * uses runLoop with a steady clock and real threads.
 */
#include "platform/tui/event_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "loop_fakes.hpp"
#include "support/time_ticks.hpp"

namespace dorvik::tui {
namespace {

using dorvik::testing::ticks;
using namespace std::chrono_literals;
using testing::LoopHarness;
using testing::Ping;
using testing::pingAfter;
using Seen = std::vector<std::string>;

TEST(EventLoop, TicksFireAfterTheirDelayEarliestFirstAndInStartOrderOnTies) {
  LoopHarness h;
  int inits = 0;
  h.model.onInit = [&] {
    ++inits;
    // Started out of order on purpose: delivery goes by due time, and "a" comes before "b" at 10ms
    // because it was started first. The zero delay is already delivered by the time start returns.
    return batch({pingAfter(30ms, "c"), pingAfter(10ms, "a"), pingAfter(10ms, "b"), pingAfter(0ms, "now")});
  };
  h.start();
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(h.model.received, Seen{"ping:now"});
  ASSERT_TRUE(h.loop->nextWake().has_value());
  EXPECT_EQ(*h.loop->nextWake(), h.now + 10ms);

  // Stopping 1ms short shows that a tick does not fire early; the next millisecond reaches exactly
  // 10ms.
  h.advance(9ms);
  EXPECT_EQ(h.model.received, Seen{"ping:now"});
  h.advance(1ms);
  EXPECT_EQ(h.model.received, (Seen{"ping:now", "ping:a", "ping:b"}));
  h.advance(20ms);
  EXPECT_EQ(h.model.received, (Seen{"ping:now", "ping:a", "ping:b", "ping:c"}));
  EXPECT_EQ(h.loop->pendingTicks(), 0u);
  // Running out of ticks does not end the run, as a message may still arrive.
  EXPECT_FALSE(h.loop->done());
}

TEST(EventLoop, ATickFunctionGetsTheFiringTimeAndATickStartedInUpdateCountsFromThen) {
  LoopHarness h;
  std::vector<TimePoint> firedAt;
  const TimePoint start = h.wall.now();
  h.model.onInit = [] { return pingAfter(100ms, "first"); };
  h.model.onUpdate = [&](const Msg& msg) {
    // Without this test on the tag, "second" would start another tick in its turn.
    if (msg.as<Ping>()->tag != "first") return none();
    // The 50ms count from the update that handled "first" at 100ms, so the tick is due at 150ms
    // and not yet at 149ms.
    return tick(50ms, [&](TimePoint t) -> Msg {
      firedAt.push_back(t);
      return Ping{"second"};
    });
  };
  h.start();
  h.advance(100ms);
  h.advance(49ms);
  EXPECT_TRUE(firedAt.empty());
  h.advance(1ms);
  ASSERT_EQ(firedAt.size(), 1u);
  // The time passed to the function is on the wall clock, which is why start is read from h.wall
  // and not from h.now.
  EXPECT_EQ(ticks(firedAt[0]), ticks(start + 150ms));
  EXPECT_EQ(h.model.received, (Seen{"ping:first", "ping:second"}));
}

TEST(EventLoop, QuitEndsTheRunAfterTheCurrentUpdateAndAbandonsPendingTicks) {
  LoopHarness h;
  h.model.onInit = [] { return pingAfter(10ms, "late"); };
  h.model.onUpdate = [](const Msg& msg) {
    const auto* key = msg.as<KeyMsg>();
    // The pointer is null for a message of another type, so it is tested before the name is read.
    return key && key->name == "q" ? quit() : none();
  };
  h.start();
  // Starting may already have drawn a frame, so the later check compares with this count rather
  // than with zero.
  const std::size_t framesBefore = h.sink.writes.size();
  h.inbox->post(KeyMsg{"x"});
  h.inbox->post(KeyMsg{"q"});
  h.inbox->post(KeyMsg{"y"});
  // The three keys go in as one batch. "y" is dropped although it was already in the loop's hands
  // when "q" ended the run.
  h.loop->step(h.inbox->takeAll());
  EXPECT_TRUE(h.loop->done());
  EXPECT_FALSE(h.loop->error().has_value());
  EXPECT_EQ(h.model.received, (Seen{"key:x", "key:q"}));
  // This goes past the 10ms at which "late" was due.
  h.advance(20ms);
  EXPECT_EQ(h.model.received, (Seen{"key:x", "key:q"}));
  EXPECT_EQ(h.sink.writes.size(), framesBefore);  // nothing drawn after quitting
}

TEST(EventLoop, QuitInsideABatchStartsNothingAfterIt) {
  LoopHarness h;
  // Order matters within a batch: a job placed before the quit would have been started.
  h.model.onInit = [] { return batch({quit(), background([]() -> Msg { return Ping{"never"}; })}); };
  h.start();
  EXPECT_TRUE(h.loop->done());
  EXPECT_TRUE(h.jobs.jobs.empty());
}

TEST(EventLoop, QuitMsgEndsTheRunWithoutReachingUpdate) {
  LoopHarness h;
  h.start();
  // Here the quit arrives as a message instead of being returned as a command, and the loop
  // handles it itself.
  h.deliver(QuitMsg{});
  EXPECT_TRUE(h.loop->done());
  EXPECT_TRUE(h.model.received.empty());
}

TEST(EventLoop, BackgroundWorkRunsOffTheLoopAndItsMessageArrivesLater) {
  LoopHarness h;
  h.model.onInit = [] {
    return batch({background([]() -> Msg { return Ping{"result"}; }), background([]() -> Msg { return Msg{}; })});
  };
  h.start();
  // The fake spawner has only stored the jobs, so nothing can arrive before runAll.
  ASSERT_EQ(h.jobs.jobs.size(), 2u);
  EXPECT_TRUE(h.model.received.empty());
  h.jobs.runAll();
  // A finished job leaves its message in the inbox; it takes another step to bring it to the
  // model.
  h.loop->step(h.inbox->takeAll());
  // An empty message delivers nothing.
  EXPECT_EQ(h.model.received, Seen{"ping:result"});
}

TEST(EventLoop, AThreadThatCannotStartEndsTheRunWithTheError) {
  LoopHarness h;
  // Set before the start, because the job is handed over while the initial command is carried out.
  h.jobs.refuse = true;
  h.model.onInit = [] { return background([]() -> Msg { return Ping{"x"}; }); };
  h.start();
  EXPECT_TRUE(h.loop->done());
  ASSERT_TRUE(h.loop->error().has_value());
  EXPECT_NE(h.loop->error()->text().find("background thread"), std::string::npos);
}

TEST(EventLoop, WindowSizeReachesUpdateAndShapesTheFrame) {
  LoopHarness h;
  h.model.view = "0123456789\nsecond\nthird";
  // The loop is created but not started, so that the window size can be waiting in the inbox
  // before the first step.
  h.create();
  h.inbox->post(WindowSizeMsg{4, 2});
  h.loop->start();
  h.loop->step(h.inbox->takeAll());
  EXPECT_EQ(h.model.received, Seen{"size:4x2"});
  ASSERT_EQ(h.sink.writes.size(), 1u);
  // Four columns and two rows cut "0123456789" to "0123" and drop "third". These rows fill the
  // width and carry no erase-to-end sequence, unlike the shorter rows in the tests below.
  EXPECT_EQ(h.sink.writes[0], "\x1b[1;1H0123\x1b[2;1Hseco");
}

// Where the cursor goes on leaving: below the last row with text, clipped to the window, and
// below what the latest frame left, not the tallest one.
TEST(EventLoop, RowsDrawnEndAtTheLastRowWithTextOnTheScreen) {
  LoopHarness h;
  h.create();
  EXPECT_EQ(h.loop->rowsDrawn(), 0u) << "nothing drawn yet";
  h.model.view = "one\n\nthree\n\n";
  h.start();
  // The blank row between the texts counts, the blank rows at the end do not.
  EXPECT_EQ(h.loop->rowsDrawn(), 3u);
  h.deliver(WindowSizeMsg{80, 2});
  // Redraws are paced, so time has to pass before the frame for the new size is out.
  h.advance(20ms);
  // Of the two rows left, the second is blank, so the last one with text is the first.
  EXPECT_EQ(h.loop->rowsDrawn(), 1u) << "the third row is below the window";
  h.model.view = "";
  h.deliver(WindowSizeMsg{80, 24});
  h.advance(20ms);
  EXPECT_EQ(h.loop->rowsDrawn(), 0u);
}

TEST(EventLoop, AResizeRepaintsTheWholeScreen) {
  LoopHarness h;
  h.model.view = "abc";
  h.start();
  h.advance(20ms);
  ASSERT_EQ(h.sink.writes.size(), 1u);
  h.deliver(WindowSizeMsg{100, 40});
  h.advance(20ms);
  ASSERT_EQ(h.sink.writes.size(), 2u);
  // The text is the same as before, yet it is written again: the cursor goes home, the screen is
  // cleared and the row is drawn anew.
  EXPECT_EQ(h.sink.writes[1], "\x1b[H\x1b[2J\x1b[1;1Habc\x1b[K");
}

TEST(EventLoop, FramesArePacedAndOnlyWrittenWhenTheTextChanges) {
  LoopHarness h;
  h.model.view = "one";
  h.start();
  ASSERT_EQ(h.sink.writes.size(), 1u);  // the first frame at once

  // A burst of changes within one frame interval is drawn once, when the interval is over.
  h.model.view = "two";
  // Only the view at drawing time counts, so "two" is replaced before it reaches the sink.
  h.deliver(KeyMsg{"a"});
  h.model.view = "three";
  h.deliver(KeyMsg{"b"});
  EXPECT_EQ(h.sink.writes.size(), 1u);
  ASSERT_TRUE(h.loop->nextWake().has_value());
  // No tick is pending here, so this wake time is for the postponed frame alone.
  EXPECT_EQ(*h.loop->nextWake(), h.now + kFrameInterval);
  h.advance(kFrameInterval);
  ASSERT_EQ(h.sink.writes.size(), 2u);
  EXPECT_EQ(h.sink.writes[1], "\x1b[1;1Hthree\x1b[K");

  // An update that leaves the text as it is writes nothing.
  h.advance(100ms);
  h.deliver(KeyMsg{"c"});
  EXPECT_EQ(h.sink.writes.size(), 2u);
  // With neither a tick nor a frame due there is no deadline, and a driver can sleep until
  // something is posted.
  EXPECT_FALSE(h.loop->nextWake().has_value());
}

TEST(EventLoop, AFailedWriteEndsTheRunWithTheError) {
  LoopHarness h;
  h.model.view = "x";
  // The first frame is written during the start, so the sink has to be failing by then.
  h.sink.failing = true;
  h.start();
  EXPECT_TRUE(h.loop->done());
  ASSERT_TRUE(h.loop->error().has_value());
  EXPECT_EQ(h.loop->error()->text(), "writing to the terminal: input/output error");
}

TEST(EventLoop, RuntimeMessagesEndTheRunWithoutReachingUpdate) {
  {
    // Each case needs a harness of its own, since a run that has ended takes no further messages.
    LoopHarness h;
    h.start();
    h.deliver(SignalMsg{15});
    EXPECT_TRUE(h.loop->done());
    // The signal is reported apart from the error, which stays empty.
    EXPECT_EQ(h.loop->endSignal(), 15);
    EXPECT_FALSE(h.loop->error().has_value());
    EXPECT_TRUE(h.model.received.empty());
  }
  {
    LoopHarness h;
    h.start();
    h.deliver(RuntimeErrorMsg{Error("reading the terminal: end of input")});
    EXPECT_TRUE(h.loop->done());
    ASSERT_TRUE(h.loop->error().has_value());
    EXPECT_EQ(h.loop->error()->text(), "reading the terminal: end of input");
    EXPECT_TRUE(h.model.received.empty());
  }
}

// The real driver: it sleeps on the inbox until a tick is due or a thread posts.
TEST(RunLoop, WaitsForTicksAndForMessagesFromOtherThreads) {
  testing::ScriptModel model;
  testing::RecordingSink sink;
  dorvik::testing::FakeClock wall;
  auto inbox = std::make_shared<Inbox>();
  std::vector<std::thread> threads;
  // The threads are kept in the vector so that they can be joined; destroying a joinable
  // std::thread ends the program.
  Spawner spawn = [&threads](std::function<void()> job) -> MaybeError {
    threads.emplace_back(std::move(job));
    return std::nullopt;
  };
  model.onInit = [] { return pingAfter(5ms, "tick"); };
  model.onUpdate = [](const Msg& msg) {
    // Other messages give an empty tag and fall through to none().
    const std::string tag = msg.as<Ping>() ? msg.as<Ping>()->tag : "";
    if (tag == "tick") return background([]() -> Msg { return Ping{"done"}; });
    if (tag == "done") return quit();
    return none();
  };
  EventLoop loop(model, sink, LoopClocks{[] { return std::chrono::steady_clock::now(); }, &wall}, inbox, spawn);
  loop.start();
  // This returns once "done" has led to quit: the tick starts the job, and the job's message,
  // posted from another thread, wakes the loop.
  runLoop(loop, *inbox);
  for (auto& t : threads) t.join();
  EXPECT_TRUE(loop.done());
  EXPECT_EQ(model.received, (Seen{"ping:tick", "ping:done"}));
}

}  // namespace
}  // namespace dorvik::tui
