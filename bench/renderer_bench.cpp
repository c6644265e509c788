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
  std::vector<std::string> before;  // the first frame's lines, as on the screen
  std::string after;
};

// Two frames at `width` x `height`: the second after one mascot step, or after a new snapshot
// (the mascot step and every figure changed) when `newData` is set.
FramePair framePair(int width, int height, bool newData) {
  term::overrideColorProfile(term::ColorProfile::TrueColor);
  model m;
  m.width = width;
  m.height = height;
  m.metrics = fullSnapshot();
  m.ready = true;
  m.animFrame = 41;
  FramePair pair;
  pair.before = tui::renderFrame({}, m.View(), width, height, true).lines;
  ++m.animFrame;
  if (newData) {
    m.metrics.CPU.Usage = 41.9;
    for (double& c : m.metrics.CPU.PerCore) c *= 0.9;
    m.metrics.Memory.Used += 12 << 20;
    m.metrics.DiskIO = {12.75, 3.5};
    m.metrics.Network[0].RxRateMBs = 1.27;
    m.metrics.TopProcesses[0].CPU = 35.1;
    m.metrics.Sensors[0].Value = 53.1;
  }
  pair.after = m.View();
  return pair;
}

void BM_RenderDiff(benchmark::State& state, bool newData) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const FramePair pair = framePair(width, height, newData);
  std::size_t written = 0;
  for (auto _ : state) {
    tui::RenderedFrame frame = tui::renderFrame(pair.before, pair.after, width, height, false);
    written = frame.bytes.size();
    benchmark::DoNotOptimize(frame);
  }
  state.counters["bytes_written"] = static_cast<double>(written);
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
    std::vector<std::string> lines = tui::renderFrame({}, frames[0], width, height, true).lines;
    largest = total = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      tui::RenderedFrame frame = tui::renderFrame(lines, frames[i], width, height, false);
      largest = std::max(largest, frame.bytes.size());
      total += frame.bytes.size();
      lines = std::move(frame.lines);
    }
    benchmark::DoNotOptimize(lines);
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
