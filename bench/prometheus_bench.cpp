// The Prometheus text of a full snapshot, as dorvik-exporter makes it once per scrape.
#include <benchmark/benchmark.h>

#include "bench/alloc_counter.hpp"
#include "bench/machine.hpp"
#include "encode/prometheus_text.hpp"

namespace dorvik::bench {
namespace {

void BM_EncodePrometheus(benchmark::State& state) {
  const MetricsSnapshot snapshot = fullSnapshot();
  std::size_t bytes = 0;
  const std::size_t allocationsBefore = allocationCount();
  for (auto _ : state) {
    std::string text = encodePrometheus(snapshot, 0.512);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["allocs_per_encode"] =
      static_cast<double>(allocationCount() - allocationsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EncodePrometheus)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dorvik::bench
