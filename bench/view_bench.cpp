// The model's View of a full snapshot, as the runtime asks for it after every message.
#include <benchmark/benchmark.h>

#include "app/model.hpp"
#include "bench/alloc_counter.hpp"
#include "bench/machine.hpp"
#include "platform/term/style.hpp"
#include "platform/tui/renderer.hpp"

namespace dorvik::bench {
namespace {

model readyModel(int width, int height) {
  model m;
  m.width = width;
  m.height = height;
  m.metrics = fullSnapshot();
  m.errMessage = "memory_pressure: exit status 1";
  m.ready = true;
  return m;
}

void BM_View(benchmark::State& state) {
  term::overrideColorProfile(term::ColorProfile::TrueColor);
  model m = readyModel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t bytes = 0;
  const std::size_t allocationsBefore = allocationCount();
  for (auto _ : state) {
    ++m.animFrame;  // the mascot walks between frames, as it does on screen
    std::string frame = m.View();
    bytes = frame.size();
    benchmark::DoNotOptimize(frame);
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
  state.counters["allocs_per_view"] =
      static_cast<double>(allocationCount() - allocationsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_View)->Args({80, 60})->Args({200, 60})->Unit(benchmark::kMicrosecond);

// The view right after a new snapshot: the header and every card rendered again.
void BM_ViewNewSnapshot(benchmark::State& state) {
  term::overrideColorProfile(term::ColorProfile::TrueColor);
  model m = readyModel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const metricsMsg arrived{m.metrics, Error("memory_pressure: exit status 1")};
  const std::size_t allocationsBefore = allocationCount();
  for (auto _ : state) {
    m.Update(arrived);
    benchmark::DoNotOptimize(m.View());
  }
  state.counters["allocs_per_view"] =
      static_cast<double>(allocationCount() - allocationsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ViewNewSnapshot)->Args({80, 60})->Args({200, 60})->Unit(benchmark::kMicrosecond);

// One frame in which only the mascot moved, as the runtime makes it: the model's View, then
// the renderer's diff against the frame on the screen.
void BM_MascotFrame(benchmark::State& state) {
  term::overrideColorProfile(term::ColorProfile::TrueColor);
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  model m = readyModel(width, height);
  tui::RenderedFrame screen = tui::renderFrame({}, m.View(), width, height, true);
  std::size_t written = 0;
  const std::size_t allocationsBefore = allocationCount();
  for (auto _ : state) {
    ++m.animFrame;
    screen = tui::renderFrame(std::move(screen), m.View(), width, height, false);
    written = screen.bytes.size();
    benchmark::DoNotOptimize(screen);
  }
  state.counters["bytes_written"] = static_cast<double>(written);
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocationCount() - allocationsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MascotFrame)->Args({80, 60})->Args({160, 50})->Args({200, 60})->Unit(benchmark::kMicrosecond);

void BM_ViewLoading(benchmark::State& state) {
  model m;
  for (auto _ : state) benchmark::DoNotOptimize(m.View());
}
BENCHMARK(BM_ViewLoading);

}  // namespace
}  // namespace dorvik::bench
