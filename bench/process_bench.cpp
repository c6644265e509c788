// The process probe's fallback on Linux: proc/[pid]/stat of every process, ranked against the
// previous call's sample. Once over a generated tree of 600 processes (the file reads cost
// less there than on /proc, where the kernel formats each line), once over this host's /proc.
// The budget is 2 ms of CPU per cycle with 600 processes.
#if defined(__linux__)
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::bench {
namespace {

// A root holding proc/uptime, proc/meminfo and `count` process directories with a stat file
// each, removed again when the benchmark ends.
class GeneratedProcTree {
 public:
  explicit GeneratedProcTree(int count) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dorvik-procs-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return;
    root_ = tmpl;
    ::mkdir((root_ + "/proc").c_str(), 0755);
    std::ofstream(root_ + "/proc/uptime") << "86400.00 1000000.00\n";
    std::ofstream(root_ + "/proc/meminfo") << "MemTotal:       32768000 kB\nMemFree:         1000000 kB\n";
    for (int i = 0; i < count; ++i) {
      const int pid = 1 + i * 7;
      const std::string dir = root_ + "/proc/" + std::to_string(pid);
      ::mkdir(dir.c_str(), 0755);
      std::ofstream(dir + "/stat") << pid << " (worker-" << i % 40 << ") S 1 " << pid << ' ' << pid
                                   << " 0 -1 4194304 1200 0 3 0 " << (i * 37) % 5000 << ' ' << (i * 11) % 900
                                   << " 0 0 20 0 4 0 " << 1000 + i << " 123456789 " << 200 + i
                                   << " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
    }
  }
  ~GeneratedProcTree() {
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
  }
  GeneratedProcTree(const GeneratedProcTree&) = delete;
  GeneratedProcTree& operator=(const GeneratedProcTree&) = delete;

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

void runTopProcesses(benchmark::State& state, sysinfo::LinuxSystemInfo& sys) {
  sysinfo::ProcessSample previous;
  if (!sys.topProcesses(previous, 5).ok()) {  // the first call only primes the sample
    state.SkipWithError("no process list");
    return;
  }
  for (auto _ : state) {
    auto top = sys.topProcesses(previous, 5);
    benchmark::DoNotOptimize(top);
  }
  state.counters["processes"] = static_cast<double>(previous.procs.size());
}

void BM_TopProcessesGenerated600(benchmark::State& state) {
  GeneratedProcTree tree(600);
  sysinfo::LinuxSystemInfo sys(tree.root());
  runTopProcesses(state, sys);
}
BENCHMARK(BM_TopProcessesGenerated600)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_TopProcessesLive(benchmark::State& state) {
  sysinfo::LinuxSystemInfo sys;
  runTopProcesses(state, sys);
}
BENCHMARK(BM_TopProcessesLive)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace dorvik::bench
#endif
