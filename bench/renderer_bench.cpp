// The renderer's diff between two consecutive frames: what each redraw costs and writes.
#include <benchmark/benchmark.h>

#include "app/model.hpp"
#include "bench/machine.hpp"
#include "platform/term/style.hpp"
#include "platform/tui/renderer.hpp"

#include <algorithm>

namespace dorvik::bench {
namespace {

struct FramePair {
  std::string before;
  std::string after;
};

// Two frames at `width` x `height`: the second after one mascot step, or after a new snapshot
// (the mascot step and every figure changed) when `newData` is set.
FramePair framePair(int width, int height, bool newData) {
  term::overrideColorProfile(term::ColorProfile::TrueColor);
  model m;
  m.width = width;
  m.height = height;
  m.animFrame = 41;
  MetricsSnapshot data = fullSnapshot();
  m.Update(metricsMsg{data, std::nullopt});
  FramePair pair;
  pair.before = m.View();
  ++m.animFrame;
  if (newData) {
    data.CPU.Usage = 41.9;
    for (double& c : data.CPU.PerCore) c *= 0.9;
    data.Memory.Used += 12 << 20;
    data.DiskIO = {12.75, 3.5};
    data.Network[0].RxRateMBs = 1.27;
    data.TopProcesses[0].CPU = 35.1;
    data.Sensors[0].Value = 53.1;
    m.Update(metricsMsg{data, std::nullopt});
  }
  pair.after = m.View();
  return pair;
}

// The screen goes back and forth between the two frames, so every diff is one such change.
void BM_RenderDiff(benchmark::State& state, bool newData) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const FramePair pair = framePair(width, height, newData);
  tui::RenderedFrame screen = tui::renderFrame({}, pair.before, width, height, true);
  bool toAfter = true;
  for (auto _ : state) {
    screen = tui::renderFrame(std::move(screen), toAfter ? pair.after : pair.before, width, height, false);
    toAfter = !toAfter;
    benchmark::DoNotOptimize(screen);
  }
  state.counters["bytes_written"] = static_cast<double>(screen.bytes.size());
}
BENCHMARK_CAPTURE(BM_RenderDiff, mascot_moved, false)->Args({160, 50})->Args({200, 60})->Args({80, 60});
BENCHMARK_CAPTURE(BM_RenderDiff, new_snapshot, true)->Args({160, 50})->Args({200, 60})->Args({80, 60});

// The mascot's whole walk, there and back, at the size given: the largest and the average
// number of bytes a frame in which only the mascot moved writes.
void BM_RenderMascotWalk(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  term::overrideColorProfile(term::ColorProfile::TrueColor);
  model m;
  m.width = width;
  m.height = height;
  m.metrics = fullSnapshot();
  m.ready = true;
  const long long steps = 2LL * (width - 15);
  std::vector<std::string> frames;
  for (long long i = 0; i <= steps; ++i) {
    m.animFrame = i;
    frames.push_back(m.View());
  }
  std::size_t largest = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    tui::RenderedFrame screen = tui::renderFrame({}, frames[0], width, height, true);
    largest = total = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      screen = tui::renderFrame(std::move(screen), frames[i], width, height, false);
      largest = std::max(largest, screen.bytes.size());
      total += screen.bytes.size();
    }
    benchmark::DoNotOptimize(screen);
  }
  state.counters["max_bytes"] = static_cast<double>(largest);
  state.counters["mean_bytes"] = static_cast<double>(total) / static_cast<double>(frames.size() - 1);
}
BENCHMARK(BM_RenderMascotWalk)->Args({80, 60})->Args({160, 50})->Args({200, 60})->Unit(benchmark::kMicrosecond);

void BM_RenderFull(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const FramePair pair = framePair(width, height, false);
  std::size_t written = 0;
  for (auto _ : state) {
    tui::RenderedFrame frame = tui::renderFrame({}, pair.after, width, height, true);
    written = frame.bytes.size();
    benchmark::DoNotOptimize(frame);
  }
  state.counters["bytes_written"] = static_cast<double>(written);
}
BENCHMARK(BM_RenderFull)->Args({160, 50})->Args({200, 60});

}  // namespace
}  // namespace dorvik::bench
