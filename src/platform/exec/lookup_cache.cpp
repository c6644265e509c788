#include "platform/exec/lookup_cache.hpp"

#include <algorithm>

#include "platform/exec/lookpath.hpp"

namespace dorvik::exec {

LookupCache::Found LookupCache::find(std::string_view name, std::string_view searchPath, Clock::time_point now) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Entry& e : entries_) {
      if (e.name == name && e.searchPath == searchPath && now < e.expires) return {e.path, false};
    }
  }
  // The search itself runs unlocked: the other tasks' lookups need not wait for its stats.
  Found found{findExecutable(name, searchPath), true};
  store(Entry{std::string(name), std::string(searchPath), found.path, now + ttl_}, now);
  return found;
}

void LookupCache::forget(std::string_view name, std::string_view searchPath) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) { return e.name == name && e.searchPath == searchPath; });
}

void LookupCache::store(Entry entry, Clock::time_point now) {
  if (capacity_ == 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) {
    return now >= e.expires || (e.name == entry.name && e.searchPath == entry.searchPath);
  });
  if (entries_.size() >= capacity_) {
    entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                    [](const Entry& a, const Entry& b) { return a.expires < b.expires; }));
  }
  entries_.push_back(std::move(entry));
}

}  // namespace dorvik::exec
