#pragma once
// Where programs were found on PATH, remembered for a short while: the probes ask for the
// same dozen names every cycle, most of them missing on Linux, and each miss costs a look in
// every directory of PATH. A program installed or removed meanwhile is seen once its entry
// expires; a remembered path that turns out stale is forgotten at once by the caller.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::exec {

class LookupCache {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kDefaultTtl = std::chrono::seconds(10);
  static constexpr std::size_t kDefaultCapacity = 32;

  explicit LookupCache(Clock::duration ttl = kDefaultTtl, std::size_t capacity = kDefaultCapacity)
      : ttl_(ttl),
        capacity_(capacity) {}

  struct Found {
    std::optional<std::string> path;  // as findExecutable gives it
    bool fresh = false;               // looked up by this call rather than remembered
  };

  // findExecutable(name, searchPath), remembered per name and search path for the ttl.
  // Safe to call from many threads at once.
  Found find(std::string_view name, std::string_view searchPath, Clock::time_point now);

  // Drops what is remembered of `name` under `searchPath`.
  void forget(std::string_view name, std::string_view searchPath);

 private:
  struct Entry {
    std::string name;
    std::string searchPath;
    std::optional<std::string> path;
    Clock::time_point expires;
  };

  void store(Entry entry, Clock::time_point now);

  const Clock::duration ttl_;
  const std::size_t capacity_;
  std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace dorvik::exec
