// Remembered lookups: how long an answer holds, what it is keyed by, and that the cache stays
// small.
#include "platform/exec/lookup_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "exec_test_util.hpp"

namespace dorvik::exec {
namespace {

using dorvik::testing::ScratchDir;
using namespace std::chrono_literals;
using Clock = LookupCache::Clock;

TEST(LookupCache, AToolInstalledOrRemovedIsSeenOnceTheAnswerExpires) {
  ScratchDir dir;
  LookupCache cache(10s);
  // The tests hand the time in, so ten seconds pass without any sleeping.
  const Clock::time_point t0 = Clock::now();

  LookupCache::Found missing = cache.find("tool", dir.path(), t0);
  EXPECT_EQ(missing.path, std::nullopt);
  EXPECT_TRUE(missing.fresh);
  const std::string tool = dir.script("tool", "echo hi");
  // The script exists by now, but the answer is 9s old with a ttl of 10s, so the remembered miss
  // still stands.
  EXPECT_EQ(cache.find("tool", dir.path(), t0 + 9s).path, std::nullopt) << "remembered for the ttl";
  // An answer exactly as old as the ttl has expired. This lookup stores a new one dated t0 + 10s,
  // which is why the file deleted below is still reported at 19s and missed at 20s.
  LookupCache::Found installed = cache.find("tool", dir.path(), t0 + 10s);
  EXPECT_EQ(installed.path, tool) << "looked up again after it";
  EXPECT_TRUE(installed.fresh);

  ::unlink(tool.c_str());
  LookupCache::Found remembered = cache.find("tool", dir.path(), t0 + 19s);
  EXPECT_EQ(remembered.path, tool);
  // A remembered path can name a file that is already gone; `fresh` being false is how a caller
  // can tell that the disk was not consulted.
  EXPECT_FALSE(remembered.fresh);
  EXPECT_EQ(cache.find("tool", dir.path(), t0 + 20s).path, std::nullopt);
}

TEST(LookupCache, KeyedByNameAndSearchPath) {
  ScratchDir empty, full;
  const std::string tool = full.script("tool", "echo hi");
  full.script("other", "echo other");
  LookupCache cache;
  const Clock::time_point now = Clock::now();
  EXPECT_EQ(cache.find("tool", empty.path(), now).path, std::nullopt);
  EXPECT_EQ(cache.find("tool", empty.path() + ":" + full.path(), now).path, tool);
  EXPECT_EQ(cache.find("other", full.path(), now).path, full.file("other"));
  // The hit for the longer search path has not replaced this miss: the same name under two search
  // paths makes two entries.
  EXPECT_EQ(cache.find("tool", empty.path(), now).path, std::nullopt);
  EXPECT_FALSE(cache.find("tool", empty.path() + ":" + full.path(), now).fresh);
}

TEST(LookupCache, ForgetMakesTheNextFindLookAgain) {
  ScratchDir dir;
  const std::string tool = dir.script("tool", "echo hi");
  LookupCache cache;
  const Clock::time_point now = Clock::now();
  cache.find("tool", dir.path(), now);
  ::unlink(tool.c_str());
  cache.forget("tool", dir.path());
  // The time is the same `now` as before, so only `forget`, not expiry, can explain a fresh
  // answer.
  LookupCache::Found again = cache.find("tool", dir.path(), now);
  EXPECT_TRUE(again.fresh);
  EXPECT_EQ(again.path, std::nullopt);
}

TEST(LookupCache, HoldsNoMoreThanItsCapacityDroppingTheOldestFirst) {
  ScratchDir dir;
  LookupCache cache(10s, 2);
  const Clock::time_point now = Clock::now();
  cache.find("a", dir.path(), now);
  cache.find("b", dir.path(), now + 1s);
  // None of these names exists, and misses take up room as well: the third answer exceeds the
  // capacity of 2 and pushes out "a".
  cache.find("c", dir.path(), now + 2s);
  EXPECT_FALSE(cache.find("c", dir.path(), now + 3s).fresh);
  EXPECT_FALSE(cache.find("b", dir.path(), now + 3s).fresh);
  // Asked last, because this miss is stored again and pushes out another entry. At 3s nothing has
  // reached the 10s ttl, so a fresh answer here can only come from the eviction.
  EXPECT_TRUE(cache.find("a", dir.path(), now + 3s).fresh) << "the oldest answer made room";
}

}  // namespace
}  // namespace dorvik::exec
