// One cycle at a time: scrapes that arrive during a cycle share it, a scrape after it starts
// the next, and a scrape that gives up leaves its cycle to finish.
#include "serve/scrape_coordinator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::serve {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kLong{30'000};

// A cycle that runs until the test lets it end, and counts how many run at once.
class GatedCycle {
 public:
  ScrapeCoordinator::Cycle fn() {
    return [this] {
      const int inFlight = ++running_;
      std::unique_lock<std::mutex> lock(mu_);
      ++started_;
      mostAtOnce_ = std::max(mostAtOnce_, inFlight);
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_ >= started_; });
      --running_;
      return "cycle " + std::to_string(started_) + "\n";
    };
  }
  void waitStarted(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [&] { return started_ >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    ++released_;
    changed_.notify_all();
  }
  int started() {
    std::lock_guard<std::mutex> lock(mu_);
    return started_;
  }
  int mostAtOnce() {
    std::lock_guard<std::mutex> lock(mu_);
    return mostAtOnce_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::atomic<int> running_{0};
  int started_ = 0;
  int released_ = 0;
  int mostAtOnce_ = 0;
};

std::string text(const std::shared_ptr<const std::string>& body) { return body ? *body : "(none)"; }

void waitUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::sleep_for(milliseconds(1));
}

TEST(ScrapeCoordinator, ScrapesDuringACycleShareItsResult) {
  GatedCycle cycle;
  ScrapeCoordinator coordinator(cycle.fn());
  std::vector<std::future<std::shared_ptr<const std::string>>> scrapes;
  scrapes.push_back(std::async(std::launch::async, [&] { return coordinator.scrape(kLong); }));
  cycle.waitStarted(1);
  for (int i = 0; i < 8; ++i)
    scrapes.push_back(std::async(std::launch::async, [&] { return coordinator.scrape(kLong); }));
  waitUntil([&] { return coordinator.waiting() == 9; });
  cycle.release();
  for (auto& f : scrapes) EXPECT_EQ(text(f.get()), "cycle 1\n");
  EXPECT_EQ(cycle.started(), 1);
  EXPECT_EQ(coordinator.cyclesDone(), 1u);
}

TEST(ScrapeCoordinator, EachScrapeAfterACycleEndedStartsANewOne) {
  int cycles = 0;
  ScrapeCoordinator coordinator([&] { return "n=" + std::to_string(++cycles); }, milliseconds(0));
  EXPECT_EQ(text(coordinator.scrape(kLong)), "n=1");
  EXPECT_EQ(text(coordinator.scrape(kLong)), "n=2");
  EXPECT_EQ(text(coordinator.scrape(kLong)), "n=3");
  EXPECT_EQ(coordinator.cyclesDone(), 3u);
}

TEST(ScrapeCoordinator, NeverTwoCyclesAtOnceUnderManyScrapers) {
  GatedCycle cycle;
  ScrapeCoordinator coordinator(cycle.fn());
  std::atomic<bool> stop{false};
  std::thread releaser([&] {
    while (!stop) {
      cycle.release();
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  std::vector<std::thread> scrapers;
  std::atomic<int> answered{0};
  for (int t = 0; t < 8; ++t) {
    scrapers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (coordinator.scrape(kLong)) ++answered;
      }
    });
  }
  for (std::thread& t : scrapers) t.join();
  stop = true;
  releaser.join();
  EXPECT_EQ(answered.load(), 160);
  EXPECT_EQ(cycle.mostAtOnce(), 1);
  EXPECT_LE(static_cast<int>(coordinator.cyclesDone()), 160);
}

TEST(ScrapeCoordinator, ScrapeThatGivesUpLeavesTheCycleRunning) {
  GatedCycle cycle;
  ScrapeCoordinator coordinator(cycle.fn());
  EXPECT_EQ(coordinator.scrape(milliseconds(20)), nullptr);
  cycle.waitStarted(1);
  EXPECT_EQ(coordinator.cyclesDone(), 0u);
  // A scrape during the same cycle joins it rather than starting another.
  auto joined = std::async(std::launch::async, [&] { return coordinator.scrape(kLong); });
  waitUntil([&] { return coordinator.waiting() == 1; });
  cycle.release();
  EXPECT_EQ(text(joined.get()), "cycle 1\n");
  EXPECT_EQ(cycle.started(), 1);
}

TEST(ScrapeCoordinator, FailedCycleFailsItsScrapesOnly) {
  int calls = 0;
  ScrapeCoordinator coordinator([&]() -> std::string {
    if (++calls == 1) throw std::bad_alloc();
    return "ok";
  });
  // A failed cycle is not a result to share: the next scrape starts another at once.
  EXPECT_EQ(coordinator.scrape(kLong), nullptr);
  EXPECT_EQ(text(coordinator.scrape(kLong)), "ok");
}

TEST(ScrapeCoordinator, ResultOfTheLastSecondIsSharedWithoutACycle) {
  int cycles = 0;
  std::atomic<long long> nowMs{0};
  ScrapeCoordinator coordinator([&] { return "n=" + std::to_string(++cycles); }, milliseconds(1000),
                                [&] { return std::chrono::steady_clock::time_point(milliseconds(nowMs.load())); });
  EXPECT_EQ(text(coordinator.scrape(kLong, "10.0.0.1")), "n=1");
  nowMs = 999;  // the second server of a pair, a moment later
  EXPECT_EQ(text(coordinator.scrape(kLong, "10.0.0.2")), "n=1");
  // A server that scrapes more often than once a second gets a new cycle each time.
  EXPECT_EQ(text(coordinator.scrape(kLong, "10.0.0.1")), "n=2");
  nowMs = 1500;
  EXPECT_EQ(text(coordinator.scrape(kLong, "10.0.0.2")), "n=2");
  nowMs = 3000;
  EXPECT_EQ(text(coordinator.scrape(kLong, "10.0.0.2")), "n=3");
  EXPECT_EQ(coordinator.cyclesDone(), 3u);
}

}  // namespace
}  // namespace dorvik::serve
