#pragma once
// One collection cycle at a time for every scrape. A scraper within `fresh` of the end of the
// last cycle gets that cycle's result at once, unless it had that result already (the two
// servers of a high-availability pair share a cycle, while one server scraping more often than
// `fresh` still gets a new one each time); one that finds a cycle running waits for that one
// and shares its result; otherwise it starts one. The cycle runs on a thread of
// the coordinator's own, so that a scrape can give up at its deadline while the cycle goes on
// and ends its tools under their own deadlines. Between scrapes nothing runs: the thread
// sleeps on a condition variable with no timeout.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::serve {

class ScrapeCoordinator {
 public:
  // One cycle: collects and encodes. Called on the coordinator's thread, one call at a time.
  using Cycle = std::function<std::string()>;

  using Now = std::function<std::chrono::steady_clock::time_point()>;

  explicit ScrapeCoordinator(Cycle cycle, std::chrono::milliseconds fresh = std::chrono::seconds(1),
                             Now now = &std::chrono::steady_clock::now);
  // Waits for a running cycle to end, then stops the thread.
  ~ScrapeCoordinator();
  ScrapeCoordinator(const ScrapeCoordinator&) = delete;
  ScrapeCoordinator& operator=(const ScrapeCoordinator&) = delete;

  // The result of the cycle running at the call, or of one started for it, or the last one for
  // a `scraper` (its address) it did not go to yet. Null when `timeout` passes first, when the
  // cycle failed, or when the thread could not be started.
  std::shared_ptr<const std::string> scrape(std::chrono::milliseconds timeout, const std::string& scraper = "");

  // How many cycles have ended, and how many scrapes wait for one now.
  std::uint64_t cyclesDone() const;
  std::size_t waiting() const;

 private:
  void run();

  Cycle cycle_;
  const std::chrono::milliseconds fresh_;
  const Now now_;
  mutable std::mutex mu_;
  std::condition_variable wake_;  // the thread: a cycle is wanted, or stop
  std::condition_variable done_;  // the scrapes: a cycle ended
  bool wanted_ = false;
  bool running_ = false;
  bool stopping_ = false;
  // Cycles started and ended so far; a scrape waits until `ended_` reaches the number of the
  // cycle it joined.
  std::uint64_t started_ = 0;
  std::uint64_t ended_ = 0;
  std::size_t waiting_ = 0;
  std::shared_ptr<const std::string> latest_;
  std::chrono::steady_clock::time_point latestEnded_{};
  std::vector<std::string> latestWentTo_;  // the scrapers the latest result went to
  std::thread thread_;
};

}  // namespace dorvik::serve
