#include "app/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/fake_clock.hpp"
#include "support/fake_deps.hpp"
#include "support/time_ticks.hpp"
#include "view/screen.hpp"

namespace dorvik {
namespace {

using dorvik::testing::ticks;
using namespace std::chrono_literals;
using tui::Cmd;

// What a tick command delivers when it fires.
tui::Msg fire(const Cmd& cmd) { return cmd.onTick(TimePoint{} + 1h); }

void expectTick(const Cmd& cmd, std::chrono::nanoseconds delay, bool anim) {
  ASSERT_EQ(cmd.kind, Cmd::Kind::Tick);
  EXPECT_EQ(cmd.delay, delay);
  ASSERT_TRUE(cmd.onTick);
  const tui::Msg msg = fire(cmd);
  EXPECT_EQ(msg.is<animTickMsg>(), anim);
  EXPECT_EQ(msg.is<tickMsg>(), !anim);
}

class ModelTest : public ::testing::Test {
 protected:
  testing::FakeDeps deps;
  testing::FakeClock clock;
  std::shared_ptr<Collector> collector = NewCollector(deps.deps());
  model m = newModel(collector, clock);

  MetricsSnapshot snapshot(double cpu, TimePoint at) {
    MetricsSnapshot s;
    s.CPU.Usage = cpu;
    s.CollectedAt = at;
    s.Host = "studio";
    return s;
  }
  void makeReady() { m.Update(metricsMsg{snapshot(10, clock.now()), std::nullopt}); }
};

TEST_F(ModelTest, NewModelHoldsTheCollectorAndIsZeroOtherwise) {
  EXPECT_EQ(m.collector, collector);
  EXPECT_EQ(m.width, 0);
  EXPECT_EQ(m.height, 0);
  EXPECT_FALSE(m.ready);
  EXPECT_FALSE(m.collecting);
  EXPECT_EQ(m.animFrame, 0);
  EXPECT_EQ(ticks(m.lastUpdated), ticks(kZeroTime));
  EXPECT_TRUE(m.errMessage.empty());
  EXPECT_EQ(m.metrics.CPU.Usage, 0);
}

TEST_F(ModelTest, InitStartsACollectionAtOnceAndTheAnimationAfter200ms) {
  Cmd init = m.Init();
  ASSERT_EQ(init.kind, Cmd::Kind::Batch);
  ASSERT_EQ(init.commands.size(), 2u);
  expectTick(init.commands[0], 0ms, false);
  expectTick(init.commands[1], 200ms, true);
}

TEST_F(ModelTest, TheQuitKeysQuitInEveryState) {
  const auto loading = [](model&) {};
  const auto collecting = [](model& x) { x.Update(tickMsg{}); };
  const auto ready = [this](model&) { makeReady(); };
  for (const auto& reach : {std::function<void(model&)>(loading), std::function<void(model&)>(collecting),
                            std::function<void(model&)>(ready)}) {
    for (const std::string key : {"q", "esc", "ctrl+c"}) {
      m = newModel(collector, clock);
      reach(m);
      const bool wasCollecting = m.collecting;
      const bool wasReady = m.ready;
      Cmd cmd = m.Update(tui::KeyMsg{key});
      EXPECT_EQ(cmd.kind, Cmd::Kind::Quit) << key;
      EXPECT_EQ(m.collecting, wasCollecting);
      EXPECT_EQ(m.ready, wasReady);
    }
  }
}

TEST_F(ModelTest, OtherKeysDoNothing) {
  for (const std::string key :
       {"Q", "shift+q", "alt+q", "ctrl+q", "alt+esc", "ctrl+d", "x", "up", "enter", "space", "unknown", "", "q "}) {
    Cmd cmd = m.Update(tui::KeyMsg{key});
    EXPECT_TRUE(cmd.isNone()) << key;
  }
  EXPECT_FALSE(m.collecting);
  EXPECT_EQ(m.animFrame, 0);
}

TEST_F(ModelTest, WindowSizeIsKeptAlsoDuringACollection) {
  EXPECT_TRUE(m.Update(tui::WindowSizeMsg{120, 40}).isNone());
  EXPECT_EQ(m.width, 120);
  EXPECT_EQ(m.height, 40);
  m.Update(tickMsg{});
  EXPECT_TRUE(m.Update(tui::WindowSizeMsg{81, 30}).isNone());
  EXPECT_EQ(m.width, 81);
  EXPECT_EQ(m.height, 30);
  EXPECT_TRUE(m.collecting);
}

TEST_F(ModelTest, ATickStartsOneCollectionAndIsDroppedWhileItRuns) {
  Cmd first = m.Update(tickMsg{});
  EXPECT_TRUE(m.collecting);
  EXPECT_EQ(first.kind, Cmd::Kind::Background);
  EXPECT_TRUE(first.work);

  Cmd second = m.Update(tickMsg{});
  EXPECT_TRUE(second.isNone());  // nothing scheduled: the running cycle's result does that
  EXPECT_TRUE(m.collecting);
}

TEST_F(ModelTest, ASnapshotReplacesTheOldOneKeepsItsErrorAndSchedulesTheNextTickInASecond) {
  m.Update(tickMsg{});
  const TimePoint at = clock.now() + 5s;
  Cmd cmd = m.Update(metricsMsg{snapshot(42, at), Error("cpu: sysctl failed; disk: df failed")});
  EXPECT_TRUE(m.ready);
  EXPECT_FALSE(m.collecting);
  EXPECT_EQ(m.errMessage, "cpu: sysctl failed; disk: df failed");
  EXPECT_EQ(m.metrics.CPU.Usage, 42);
  EXPECT_EQ(m.metrics.Host, "studio");
  EXPECT_EQ(ticks(m.lastUpdated), ticks(at));
  expectTick(cmd, 1s, false);

  // The next cycle, without an error, empties the error line; ready stays.
  m.Update(tickMsg{});
  MetricsSnapshot later = snapshot(7, at + 2s);
  later.Host.clear();
  cmd = m.Update(metricsMsg{later, std::nullopt});
  EXPECT_TRUE(m.errMessage.empty());
  EXPECT_TRUE(m.ready);
  EXPECT_EQ(m.metrics.CPU.Usage, 7);
  EXPECT_TRUE(m.metrics.Host.empty());  // replaced whole, not merged
  EXPECT_EQ(ticks(m.lastUpdated), ticks(at + 2s));
  expectTick(cmd, 1s, false);
}

TEST_F(ModelTest, AnimationTicksAdvanceTheFrameFasterTheBusierTheCPU) {
  const struct {
    double usage;
    std::chrono::milliseconds delay;
  } cases[] = {{0, 300ms},  {50, 175ms},  {80, 100ms},  {100, 50ms},
               {250, 50ms}, {0.3, 300ms}, {1.3, 297ms}, {99.9, 51ms}};
  long long frame = 0;
  for (const auto& c : cases) {
    m.metrics.CPU.Usage = c.usage;
    Cmd cmd = m.Update(animTickMsg{});
    EXPECT_EQ(m.animFrame, ++frame);
    SCOPED_TRACE(c.usage);
    expectTick(cmd, c.delay, true);
  }
}

TEST_F(ModelTest, TheAnimationRunsBeforeTheFirstSnapshotAt300ms) {
  for (int i = 0; i < 3; ++i) expectTick(m.Update(animTickMsg{}), 300ms, true);
  EXPECT_EQ(m.animFrame, 3);
  EXPECT_FALSE(m.ready);
  EXPECT_EQ(m.View(), "Loading...");
}

TEST(AnimationDelay, NonsenseUsageStillGivesASaneDelay) {
  EXPECT_EQ(animDelayMillis(1e300), 50);
  EXPECT_EQ(animDelayMillis(std::numeric_limits<double>::infinity()), 50);
  EXPECT_EQ(animDelayMillis(std::nan("")), 300);
}

TEST_F(ModelTest, AnyOtherMessageChangesNothing) {
  struct unrelated {};
  EXPECT_TRUE(m.Update(unrelated{}).isNone());
  EXPECT_TRUE(m.Update(tui::Msg{}).isNone());
  EXPECT_FALSE(m.collecting);
  EXPECT_EQ(m.animFrame, 0);
}

TEST_F(ModelTest, ViewIsLoadingUntilTheFirstSnapshotAtAnyWidth) {
  for (int width : {0, 1, 40, 80, 81, 200}) {
    m.Update(tui::WindowSizeMsg{width, 30});
    EXPECT_EQ(m.View(), "Loading...") << width;
  }
  m.Update(tickMsg{});
  EXPECT_EQ(m.View(), "Loading...");
}

TEST_F(ModelTest, TheReadyViewIsTheScreenForTheClocksDate) {
  m.Update(tui::WindowSizeMsg{100, 40});
  makeReady();
  m.animFrame = 7;
  const LocalDate december{2025, 12, 24};
  clock.setDate(december);
  const std::string view = m.View();
  EXPECT_NE(view, "Loading...");
  EXPECT_EQ(view, renderScreen(m.metrics, m.errMessage, 7, 100, december));
  // A date changes only together with the time: it is read again in the next second.
  clock.setDate(LocalDate{2025, 6, 1});
  clock.advance(1s);
  EXPECT_NE(m.View(), view) << "the hat must follow the model's clock";
}

// The cards are kept between frames while only the mascot moves; whatever happens, the view
// must be the screen rendered afresh from the same inputs.
TEST_F(ModelTest, TheViewStaysTheFreshScreenThroughTicksSnapshotsResizesAndErrors) {
  const LocalDate december{2025, 12, 24};
  clock.setDate(december);
  MetricsSnapshot withSensors = snapshot(64, clock.now() + 3s);
  withSensors.Sensors.push_back(SensorReading{"CPU die", 61.5, "°C", ""});
  withSensors.HealthScore = 71;
  withSensors.Hardware.Model = "MacBook Air";
  MetricsSnapshot busy = snapshot(97, clock.now() + 5s);
  busy.TopProcesses.push_back(ProcessInfo{"compile", 97, 3.5});
  busy.HealthScore = 35;
  MetricsSnapshot calm = busy;
  calm.HealthScore = 88;
  const struct {
    const char* what;
    std::function<void()> step;
  } steps[] = {
      {"first snapshot, no size yet", [&] { m.Update(metricsMsg{snapshot(12, clock.now()), std::nullopt}); }},
      {"mascot step", [&] { m.Update(animTickMsg{}); }},
      {"size reported, one column", [&] { m.Update(tui::WindowSizeMsg{80, 40}); }},
      {"mascot step in one column", [&] { m.Update(animTickMsg{}); }},
      {"resize to two columns", [&] { m.Update(tui::WindowSizeMsg{120, 40}); }},
      {"two mascot steps",
       [&] {
         m.Update(animTickMsg{});
         m.Update(animTickMsg{});
       }},
      {"new snapshot with an error and sensors", [&] { m.Update(metricsMsg{withSensors, Error("disk: df failed")}); }},
      {"mascot step with the error", [&] { m.Update(animTickMsg{}); }},
      {"another error", [&] { m.Update(metricsMsg{withSensors, Error("memory: vm_stat failed")}); }},
      {"resize during a collection",
       [&] {
         m.Update(tickMsg{});
         m.Update(tui::WindowSizeMsg{130, 40});
       }},
      {"snapshot without error", [&] { m.Update(metricsMsg{busy, std::nullopt}); }},
      {"back to one column", [&] { m.Update(tui::WindowSizeMsg{60, 20}); }},
      {"a new health score, still no error", [&] { m.Update(metricsMsg{calm, std::nullopt}); }},
      {"an equal snapshot again",
       [&] {
         m.Update(metricsMsg{calm, std::nullopt});
         m.Update(animTickMsg{});
       }},
      {"back to the earlier width", [&] { m.Update(tui::WindowSizeMsg{120, 40}); }},
  };
  std::string previous;
  for (const auto& s : steps) {
    s.step();
    const std::string view = m.View();
    EXPECT_EQ(view, renderScreen(m.metrics, m.errMessage, m.animFrame, m.width, december)) << s.what;
    EXPECT_NE(view, previous) << s.what << ": every step here changes the screen";
    EXPECT_EQ(m.View(), view) << s.what << ": a second view without a change is the same";
    previous = view;
  }
}

TEST_F(ModelTest, TheCollectCommandRunsACycleOnTheCollectorAndDeliversItsResult) {
  Cmd cmd = m.Update(tickMsg{});
  ASSERT_EQ(cmd.kind, Cmd::Kind::Background);
  // The model may be gone by the time the cycle ends: the command holds the Collector only.
  m = newModel(nullptr, clock);
  const tui::Msg msg = cmd.work();
  const auto* result = msg.as<metricsMsg>();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(ticks(result->data.CollectedAt), ticks(deps.clock.now()));
  EXPECT_EQ(collector.use_count(), 2);  // the fixture and the command
}

}  // namespace
}  // namespace dorvik
