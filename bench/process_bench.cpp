// The process probe's fallback on Linux: proc/[pid]/stat of every process, ranked against the
// previous call's sample. Over this host's /proc with 600, 3,000 and 8,000 sleeping processes
// that the benchmark starts and ends itself (the kernel formats each stat line, which a
// generated tree of files does not show), over this host's /proc as it is, and over a generated
// tree of 600 processes.
#if defined(__linux__)
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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

// `count` children that sleep until they are killed, and die with this process should it die
// first. Killed and reaped again when the benchmark ends.
class Sleepers {
 public:
  explicit Sleepers(int count) {
    const pid_t parent = ::getpid();
    pids_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        for (;;) ::pause();
      }
      if (pid < 0) break;
      pids_.push_back(pid);
    }
  }
  ~Sleepers() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  Sleepers(const Sleepers&) = delete;
  Sleepers& operator=(const Sleepers&) = delete;

  std::size_t started() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// The kernel's slab memory that cannot be reclaimed (SUnreclaim of proc/meminfo), in KiB. A
// file kept open holds its read buffer (a page), its seq_file and its file record there; the
// dentries and inodes that reading proc creates are reclaimable and not counted.
double unreclaimableSlabKiB() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double value = 0;
  std::string rest;
  while (in >> key >> value) {
    std::getline(in, rest);
    if (key == "SUnreclaim:") return value;
  }
  return 0;
}

void runTopProcesses(benchmark::State& state, sysinfo::LinuxSystemInfo& sys) {
  sysinfo::ProcessSample previous;
  // The first call only primes the sample; on the second, the processes idle since the first
  // are moved to their schedstat files, where they stay while they sleep.
  for (int call = 0; call < 2; ++call) {
    if (!sys.topProcesses(previous, 5).ok()) {
      state.SkipWithError("no process list");
      return;
    }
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

// Sleeping processes added to this host's /proc; the argument is how many.
void BM_TopProcessesSleepers(benchmark::State& state) {
  Sleepers sleepers(static_cast<int>(state.range(0)));
  if (sleepers.started() != static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("could not start the sleeping processes");
    return;
  }
  const double slabBefore = unreclaimableSlabKiB();
  sysinfo::LinuxSystemInfo sys;
  runTopProcesses(state, sys);
  // What the process list holds in the kernel between calls: other work on the machine moves
  // this figure too.
  state.counters["kernel_kib_held"] = unreclaimableSlabKiB() - slabBefore;
}
BENCHMARK(BM_TopProcessesSleepers)
    ->Arg(600)
    ->Arg(3000)
    ->Arg(8000)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

void BM_TopProcessesLive(benchmark::State& state) {
  sysinfo::LinuxSystemInfo sys;
  runTopProcesses(state, sys);
}
BENCHMARK(BM_TopProcessesLive)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace dorvik::bench
#endif
