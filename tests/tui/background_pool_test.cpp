#include "platform/tui/background_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "loop_fakes.hpp"

namespace dorvik::tui {
namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine; a test only waits this long when it fails.
constexpr auto kPatience = 10s;

// A flag one thread raises and others wait for.
class Flag {
 public:
  void raise() {
    // Notified under the lock: a waiter that wakes may destroy the flag at once.
    std::lock_guard<std::mutex> lock(mu_);
    up_ = true;
    cv_.notify_all();
  }
  bool waitRaised() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kPatience, [this] { return up_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool up_ = false;
};

// Runs a job on the pool and waits for it; the id of the thread that ran it.
std::thread::id runAndWait(BackgroundPool& pool) {
  std::thread::id ranOn;
  Flag done;
  EXPECT_FALSE(pool.run([&] {
    ranOn = std::this_thread::get_id();
    done.raise();
  }));
  EXPECT_TRUE(done.waitRaised());
  return ranOn;
}

bool waitIdle(const BackgroundPool& pool, std::size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (pool.idle() != n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BackgroundPool, AJobRunsOnAThreadOfThePoolWhichIsKeptForTheNext) {
  BackgroundPool pool;
  const std::thread::id first = runAndWait(pool);
  EXPECT_NE(first, std::this_thread::get_id());
  ASSERT_TRUE(waitIdle(pool, 1));
  EXPECT_EQ(runAndWait(pool), first);
  ASSERT_TRUE(waitIdle(pool, 1));
  EXPECT_EQ(runAndWait(pool), first);
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(BackgroundPool, JobsThatRunAtOnceGetAThreadEach) {
  BackgroundPool pool;
  Flag aStarted, bStarted;
  bool aSawB = false, bSawA = false;
  Flag aDone, bDone;
  // Each waits for the other: both finish only when they run at the same time.
  ASSERT_FALSE(pool.run([&] {
    aStarted.raise();
    aSawB = bStarted.waitRaised();
    aDone.raise();
  }));
  ASSERT_FALSE(pool.run([&] {
    bStarted.raise();
    bSawA = aStarted.waitRaised();
    bDone.raise();
  }));
  ASSERT_TRUE(aDone.waitRaised());
  ASSERT_TRUE(bDone.waitRaised());
  EXPECT_TRUE(aSawB);
  EXPECT_TRUE(bSawA);
  EXPECT_EQ(pool.threads(), 2u);
  // Both are kept: two more at once start no third.
  ASSERT_TRUE(waitIdle(pool, 2));
  Flag c, d;
  ASSERT_FALSE(pool.run([&] { c.raise(); }));
  ASSERT_FALSE(pool.run([&] { d.raise(); }));
  EXPECT_TRUE(c.waitRaised());
  EXPECT_TRUE(d.waitRaised());
  EXPECT_EQ(pool.threads(), 2u);
}

TEST(BackgroundPool, AThreadThatCannotStartIsReportedAndTheJobDoesNotRun) {
  int attempts = 0;
  BackgroundPool pool([&attempts](std::function<void()> body) -> Result<std::thread> {
    if (++attempts == 1) {
      return failure<std::thread>(Error("cannot start a background thread: resource unavailable"));
    }
    return startThread(std::move(body));
  });
  bool ran = false;
  MaybeError err = pool.run([&ran] { ran = true; });
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "cannot start a background thread: resource unavailable");
  EXPECT_EQ(pool.threads(), 0u);
  EXPECT_EQ(pool.idle(), 0u);
  // The failure leaves the pool as it was: the next job starts a thread and runs.
  runAndWait(pool);
  EXPECT_FALSE(ran);
  EXPECT_EQ(pool.threads(), 1u);
}

// The run ends on its quit while its job still runs; the job, done later, touches nothing of
// the loop, which is gone by then (the sanitizers would see it).
TEST(BackgroundPool, QuittingDoesNotWaitForARunningJob) {
  BackgroundPool pool;
  Flag release, finished;
  auto inbox = std::make_shared<Inbox>();
  {
    testing::ScriptModel model;
    testing::RecordingSink sink;
    dorvik::testing::FakeClock wall;
    model.onInit = [&] {
      return batch({background([&]() -> Msg {
                      release.waitRaised();
                      return testing::Ping{"late"};
                    }),
                    quit()});
    };
    EventLoop loop(model, sink, LoopClocks{[] { return std::chrono::steady_clock::now(); }, &wall}, inbox,
                   [&pool](std::function<void()> job) { return pool.run(std::move(job)); });
    loop.start();
    runLoop(loop, *inbox);
    EXPECT_TRUE(loop.done());
    EXPECT_FALSE(loop.error().has_value());
    EXPECT_EQ(pool.idle(), 0u);  // the job is still running
  }
  release.raise();
  ASSERT_TRUE(waitIdle(pool, 1));
  const std::vector<Msg> late = inbox->takeAll();
  ASSERT_EQ(late.size(), 1u);
  ASSERT_NE(late[0].as<testing::Ping>(), nullptr);
  EXPECT_EQ(late[0].as<testing::Ping>()->tag, "late");
}

}  // namespace
}  // namespace dorvik::tui
