#include "collect/collector.hpp"

#include <fmt/format.h>

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "collect/hardware.hpp"
#include "collect/health.hpp"
#include "collect/probe_tasks.hpp"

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

// Runs job(0) to job(count - 1), each on a thread of its own, and returns when all have
// finished. The jobs are handed to the workers together; the calling thread, which would
// only wait otherwise, runs the last one: one worker fewer to wake and put to sleep again on
// every cycle. A worker that cannot be started costs concurrency, not the cycle: its job
// runs on the calling thread.
void runConcurrently(std::size_t count, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  struct Group {
    const std::function<void(std::size_t)>* job;
    std::mutex mu;
    std::condition_variable done;
    std::size_t pending;
  } group{&job, {}, {}, count};
  std::vector<std::function<void()>> jobs;
  jobs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Two words: held inside the std::function, no allocation per job.
    jobs.emplace_back([g = &group, i] {
      (*g->job)(i);
      std::lock_guard<std::mutex> lock(g->mu);
      if (--g->pending == 0) g->done.notify_all();
    });
  }
  std::function<void()> own = std::move(jobs.back());
  jobs.pop_back();
  const std::size_t handedOut = WorkerPool::shared().runAll(jobs);
  for (std::size_t i = handedOut; i < jobs.size(); ++i) jobs[i]();
  own();
  std::unique_lock<std::mutex> lock(group.mu);
  group.done.wait(lock, [&group] { return group.pending == 0; });
}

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
  // The count lists every process: it goes with the process list when that is switched off.
  const Result<sysinfo::HostInfo> host =
      options.processes ? deps.sys->hostInfo() : deps.sys->hostInfoWithoutProcessCount();

  caches.power.newCycle();

  // Each task writes only its own fields of the snapshot and its own status. A task switched
  // off does not run and has no status.
  MetricsSnapshot snap;
  std::vector<const ProbeTask*> tasks;
  for (const ProbeTask& task : probeTasks()) {
    if (!task.switchedOn || options.*task.switchedOn) tasks.push_back(&task);
  }
  snap.Probes.resize(tasks.size());
  ErrorMerger merged;
  runConcurrently(tasks.size(), [&](std::size_t i) {
    const ProbeTask& task = *tasks[i];
    const MonotonicTime started = monotonicNow();
    MaybeError err = task.run(*this, now, snap);
    ProbeStatus& status = snap.Probes[i];
    status.Probe = std::string(task.name);
    status.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(monotonicNow() - started);
    if (!err) return;
    status.Success = false;
    status.Failure = err->text();
    // In the order the tasks finish.
    if (task.merged) merged.add(std::move(*err));
  });

  // After the wait, so the summary sees this cycle's memory total and disk list. A failed
  // read counts as a refresh too; it is tried again only when the period has run out.
  if (!hasStatic || now - lastHWAt > kHardwareTTL) {
    cachedHW = collectHardware(deps, snap.Memory.Total, snap.Disks);
    lastHWAt = now;
    hasStatic = true;
  }

  const HealthScore health = calculateHealthScore(snap.CPU, snap.Memory, snap.Disks, snap.DiskIO, snap.Thermal);

  snap.CollectedAt = now;
  // A host query that failed and gave nothing leaves the four host fields empty.
  const sysinfo::HostInfo& h = host.value;
  const bool haveHost = host.ok() || !h.hostname.empty() || !h.platform.empty() || !h.platformVersion.empty() ||
                        h.uptime > 0 || h.procs > 0;
  if (haveHost) {
    snap.Host = h.hostname;
    snap.Platform = fmt::format("{} {}", h.platform, h.platformVersion);
    snap.Uptime = formatUptime(h.uptime);
    snap.Procs = h.procs;
  }
  snap.Hardware = cachedHW;
  snap.HealthScore = health.score;
  snap.HealthScoreMsg = health.msg;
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
