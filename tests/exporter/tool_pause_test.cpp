// A tool that missed its deadline waits out a pause that doubles with each miss.
#include "exporter/tool_pause.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_runner.hpp"

namespace dorvik::serve {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

struct Fixture {
  testing::FakeRunner inner;
  Steady::time_point now = Steady::time_point{} + 1000h;
  PausingRunner runner{inner, [this] { return now; }};

  // A run whose deadline has passed by the time it returns (a miss, when it fails), or one
  // that returned well within it.
  exec::CmdOutput late(const std::string& name) { return runner.runCmd(exec::Context{now}, name, {"-x"}); }
  exec::CmdOutput early(const std::string& name) { return runner.runCmd(exec::Context{now + 2s}, name, {"-x"}); }
};

TEST(PausingRunner, EachMissDoublesThePauseUpToTenMinutes) {
  Fixture f;
  f.inner.fail("nvidia-smi", {"-x"}, "context deadline exceeded");
  EXPECT_TRUE(f.late("nvidia-smi").err);
  EXPECT_EQ(f.inner.timesRun("nvidia-smi"), 1);

  const std::chrono::seconds expected[] = {30s, 60s, 120s, 240s, 480s, 600s, 600s};
  for (const std::chrono::seconds pause : expected) {
    f.now += pause - 1s;
    const exec::CmdOutput paused = f.late("nvidia-smi");
    ASSERT_TRUE(paused.err);
    EXPECT_EQ(paused.err->text(),
              "nvidia-smi: not started for another 1 s, since it did not finish within its deadline");
    f.now += 1s;
    const int before = f.inner.timesRun("nvidia-smi");
    EXPECT_TRUE(f.late("nvidia-smi").err);
    EXPECT_EQ(f.inner.timesRun("nvidia-smi"), before + 1) << "started again once " << pause.count() << " s passed";
  }
}

TEST(PausingRunner, AnAnswerForgetsThePauseAndOtherCallsAreNotPaused) {
  Fixture f;
  f.inner.fail("ioreg", {"-x"}, "context deadline exceeded");
  f.inner.on("pmset", {"-x"}, "ok");
  f.late("ioreg");
  f.now += 30s;
  f.late("ioreg");  // the second miss: 60 s
  EXPECT_EQ(f.late("pmset").out, "ok") << "another tool is not held back";
  f.inner.on("ioreg", {"-y"}, "other");
  EXPECT_EQ(f.runner.runCmd(exec::Context{f.now}, "ioreg", {"-y"}).out, "other")
      << "the same tool with other arguments is another call";

  f.now += 60s;
  f.inner.on("ioreg", {"-x"}, "answer");
  EXPECT_EQ(f.late("ioreg").out, "answer");
  f.inner.fail("ioreg", {"-x"}, "context deadline exceeded");
  f.late("ioreg");
  f.now += 30s;
  const int before = f.inner.timesRun("ioreg");
  f.late("ioreg");
  EXPECT_EQ(f.inner.timesRun("ioreg"), before + 1) << "after an answer the pause starts again at 30 s";

  // A failure well within the deadline is an answer too: the tool is not hung.
  Fixture g;
  g.inner.fail("sysctl", {"-x"}, "exit status 1");
  g.early("sysctl");
  g.early("sysctl");
  EXPECT_EQ(g.inner.timesRun("sysctl"), 2);
  g.runner.runCmd(exec::Context::none(), "sysctl", {"-x"});
  EXPECT_EQ(g.inner.timesRun("sysctl"), 3) << "a run without a deadline never misses one";
}

}  // namespace
}  // namespace dorvik::serve
