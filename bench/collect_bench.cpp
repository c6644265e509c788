// One collection cycle on a fake laptop: twelve tasks, parsing and merging, no real tools.
#include <benchmark/benchmark.h>

#include "bench/machine.hpp"
#include "collect/collector.hpp"

namespace dorvik::bench {
namespace {

void BM_Collect(benchmark::State& state) {
  FakeLaptop laptop;
  std::shared_ptr<Collector> collector = NewCollector(laptop.deps());
  collector->Collect();  // the first cycle fills the caches and primes the rates
  for (auto _ : state) {
    laptop.advance();
    auto [snapshot, err] = collector->Collect();
    benchmark::DoNotOptimize(snapshot);
    benchmark::DoNotOptimize(err);
  }
}
BENCHMARK(BM_Collect)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// The first cycle, with every slow cache empty (hardware, GPU, power report, Bluetooth).
void BM_CollectCold(benchmark::State& state) {
  FakeLaptop laptop;
  for (auto _ : state) {
    std::shared_ptr<Collector> collector = NewCollector(laptop.deps());
    laptop.runner.clearCalls();
    auto [snapshot, err] = collector->Collect();
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_CollectCold)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace dorvik::bench
