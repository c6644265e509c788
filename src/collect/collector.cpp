#include "collect/collector.hpp"

#include <fmt/format.h>

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "collect/hardware.hpp"
#include "collect/health.hpp"
#include "probes/memory.hpp"
#include "probes/process.hpp"

namespace dorvik {
namespace {

constexpr std::chrono::seconds kHardwareTTL{600};

// Threads that outlive a cycle. Starting twelve threads every second cost this process more
// CPU than the rest of the cycle's own work; an idle worker sleeps on a condition variable and
// costs nothing. The pool grows to as many workers as ever ran at once, so the tasks of a cycle
// still all run at the same time, and it is never torn down: quitting waits for no worker.
class WorkerPool {
 public:
  static WorkerPool& shared() {
    static WorkerPool* pool = new WorkerPool();  // never destroyed, see above
    return *pool;
  }

  // Hands the jobs to idle workers, starting workers while too few are idle, and wakes them
  // all with one broadcast. Returns how many of the jobs, from the first on, were handed out;
  // when a thread could not be started, the rest have not run.
  std::size_t runAll(std::vector<std::function<void()>>& jobs) {
    std::unique_lock<std::mutex> lock(mu_);
    std::size_t handedOut = 0;
    for (std::function<void()>& job : jobs) {
      if (idle_ == 0) {
        try {
          std::thread([this] { work(); }).detach();
        } catch (const std::system_error&) {
          break;
        }
        ++idle_;
      }
      --idle_;
      jobs_.push_back(std::move(job));
      ++handedOut;
    }
    lock.unlock();
    if (handedOut > 1) {
      ready_.notify_all();
    } else if (handedOut == 1) {
      ready_.notify_one();
    }
    return handedOut;
  }

 private:
  WorkerPool() {
    // A forked child has none of the workers: it starts with an empty pool. The mutex is held
    // across the fork so the child's copy is in a known state.
    pthread_atfork([] { shared().mu_.lock(); }, [] { shared().mu_.unlock(); },
                   [] {
                     WorkerPool& pool = shared();
                     pool.idle_ = 0;
                     pool.jobs_.clear();
                     pool.mu_.unlock();
                   });
  }

  void work() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ready_.wait(lock, [this] { return !jobs_.empty(); });
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes before the worker counts as idle
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  // Workers free for a new job: those waiting, less the jobs queued and not yet taken.
  std::size_t idle_ = 0;
};

// Runs each task on a thread of its own and merges what it reports. The tasks are handed to
// the workers together when the group is waited for; the waiting thread runs the last one. A
// worker that cannot be started costs concurrency, not the cycle: its task runs on the calling
// thread.
class TaskGroup {
 public:
  explicit TaskGroup(ErrorMerger& merged) : merged_(merged) {}
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { wait(); }

  void start(std::function<MaybeError()> task) {
    jobs_.push_back([this, task = std::move(task)] {
      if (MaybeError err = task()) merged_.add(std::move(*err));
      std::lock_guard<std::mutex> lock(mu_);
      if (--pending_ == 0) done_.notify_all();
    });
  }

  void wait() {
    if (!jobs_.empty()) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        pending_ += jobs_.size();
      }
      // The last task runs on this thread, which would only wait otherwise: one worker fewer
      // to wake and put to sleep again on every cycle.
      std::function<void()> own = std::move(jobs_.back());
      jobs_.pop_back();
      const std::size_t handedOut = WorkerPool::shared().runAll(jobs_);
      for (std::size_t i = handedOut; i < jobs_.size(); ++i) jobs_[i]();
      jobs_.clear();
      own();
    }
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  ErrorMerger& merged_;
  std::vector<std::function<void()>> jobs_;  // started, not yet handed out
  std::mutex mu_;
  std::condition_variable done_;
  std::size_t pending_ = 0;
};

}  // namespace

void ErrorMerger::add(Error err) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!merged_) {
    merged_ = std::move(err);
    return;
  }
  std::string text = merged_->text() + "; " + err.text();
  merged_ = Error(std::move(text), std::move(err));
}

MaybeError ErrorMerger::result() const {
  std::lock_guard<std::mutex> lock(mu_);
  return merged_;
}

std::pair<MetricsSnapshot, MaybeError> Collector::Collect() {
  const TimePoint now = deps.clock->now();
  const Result<sysinfo::HostInfo> host = deps.sys->hostInfo();

  // One slot per task; each task writes only its own.
  CPUStatus cpu;
  MemoryStatus memory;
  std::vector<DiskStatus> disks;
  DiskIOStatus diskIO;
  std::vector<NetworkStatus> network;
  ProxyStatus proxy;
  std::vector<BatteryStatus> batteries;
  ThermalStatus thermal;
  std::vector<SensorReading> sensors;
  std::vector<GPUStatus> gpu;
  std::vector<BluetoothDevice> bluetooth;
  std::vector<ProcessInfo> processes;
  IOTotals counters;  // its disk part written by the throughput task, its list by the network task

  caches.power.newCycle();

  ErrorMerger merged;
  {
    TaskGroup tasks(merged);
    tasks.start([&]() -> MaybeError {
      Result<CPUStatus> r = collectCPU(deps, caches.topology, caches.toolFailures);
      cpu = std::move(r.value);
      return r.err;
    });
    tasks.start([&]() -> MaybeError {
      Result<MemoryStatus> r = collectMemory(deps);
      memory = std::move(r.value);
      return r.err;
    });
    tasks.start([&]() -> MaybeError {
      Result<std::vector<DiskStatus>> r = collectDisks(deps, caches.diskTypes);
      disks = std::move(r.value);
      return r.err;
    });
    tasks.start([&]() -> MaybeError {
      counters.Disk = readDiskIOTotals(deps);
      diskIO = caches.diskIO.rates(now, counters.Disk);
      return std::nullopt;
    });
    tasks.start([&]() -> MaybeError {
      const Result<std::vector<sysinfo::NetIOCounters>> stats = deps.sys->netIOCounters(true);
      if (stats.ok()) counters.Network = interfaceTotals(stats.value);
      Result<std::vector<NetworkStatus>> r = caches.network.rates(deps, now, stats);
      network = std::move(r.value);
      return r.err;
    });
    tasks.start([&]() -> MaybeError {
      proxy = collectProxy(deps);
      return std::nullopt;
    });
    tasks.start([&]() -> MaybeError {
      batteries = collectBatteries(deps, caches.power).value;  // its error stays here
      return std::nullopt;
    });
    tasks.start([&]() -> MaybeError {
      thermal = collectThermal(deps, caches.power, caches.toolFailures);
      return std::nullopt;
    });
    tasks.start([&]() -> MaybeError {
      sensors = collectSensors(deps).value;  // its error stays here
      return std::nullopt;
    });
    tasks.start([&]() -> MaybeError {
      Result<std::vector<GPUStatus>> r = collectGPU(now);
      gpu = std::move(r.value);
      return r.err;
    });
    tasks.start([&]() -> MaybeError {
      bluetooth = collectBluetooth(now);
      return std::nullopt;
    });
    tasks.start([&]() -> MaybeError {
      processes = collectTopProcesses(deps, caches.prevProcs, caches.toolFailures);
      return std::nullopt;
    });
    tasks.wait();
  }

  // After the wait, so the summary sees this cycle's memory total and disk list. A failed
  // read counts as a refresh too; it is tried again only when the period has run out.
  if (!hasStatic || now - lastHWAt > kHardwareTTL) {
    cachedHW = collectHardware(deps, memory.Total, disks);
    lastHWAt = now;
    hasStatic = true;
  }

  const HealthScore health = calculateHealthScore(cpu, memory, disks, diskIO, thermal);

  MetricsSnapshot snap;
  snap.CollectedAt = now;
  // A host query that failed and gave nothing leaves the four host fields empty.
  const sysinfo::HostInfo& h = host.value;
  const bool haveHost = host.ok() || !h.hostname.empty() || !h.platform.empty() ||
                        !h.platformVersion.empty() || h.uptime > 0 || h.procs > 0;
  if (haveHost) {
    snap.Host = h.hostname;
    snap.Platform = fmt::format("{} {}", h.platform, h.platformVersion);
    snap.Uptime = formatUptime(h.uptime);
    snap.Procs = h.procs;
  }
  snap.Hardware = cachedHW;
  snap.HealthScore = health.score;
  snap.HealthScoreMsg = health.msg;
  snap.CPU = std::move(cpu);
  snap.GPU = std::move(gpu);
  snap.Memory = std::move(memory);
  snap.Disks = std::move(disks);
  snap.DiskIO = diskIO;
  snap.Network = std::move(network);
  snap.DefaultRouteIP = caches.network.defaultRouteIP;
  snap.Proxy = std::move(proxy);
  snap.Batteries = std::move(batteries);
  snap.Thermal = thermal;
  snap.Sensors = std::move(sensors);
  snap.Bluetooth = std::move(bluetooth);
  snap.TopProcesses = std::move(processes);
  snap.Counters = std::move(counters);
  return {std::move(snap), merged.result()};
}

std::shared_ptr<Collector> NewCollector(Deps deps) { return std::make_shared<Collector>(std::move(deps)); }

std::shared_ptr<Collector> NewCollector() {
  std::unique_ptr<sysinfo::SystemInfo> sys = sysinfo::makeSystemInfo();
  Deps deps;
  deps.runner = &exec::systemRunner();
  deps.sys = sys.get();
  deps.clock = &systemClock();
  deps.env = &processEnvironment();
  std::shared_ptr<Collector> c = NewCollector(std::move(deps));
  c->ownedSys = std::move(sys);
  return c;
}

}  // namespace dorvik
