// Every process's task record, one libproc call each. The kernel answers only for processes
// of the same user unless we run as root; the others are skipped like processes that exited
// between listing and reading.
#include "platform/sysinfo/darwin/process_list.hpp"

#include <errno.h>
#include <libproc.h>
#include <mach/mach_time.h>
#include <sys/proc_info.h>
#include <sys/sysctl.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/sysinfo/darwin_portable/host.hpp"
#include "platform/sysinfo/darwin_portable/process.hpp"

namespace dorvik::sysinfo::darwin {

Result<std::vector<ProcessUsage>> topProcessesFromLibproc(ProcessSample& previous, std::size_t limit) {
  using Top = std::vector<ProcessUsage>;
  const int listed = proc_listallpids(nullptr, 0);
  if (listed <= 0) return failure<Top>(Error("process list: " + std::generic_category().message(errno)));
  // Room for processes started in between; the list never fills more than it is given.
  std::vector<pid_t> pids(static_cast<std::size_t>(listed) + 64);
  const int filled = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  if (filled <= 0) return failure<Top>(Error("process list: " + std::generic_category().message(errno)));
  pids.resize(std::min(static_cast<std::size_t>(filled), pids.size()));

  mach_timebase_info_data_t tb{};
  if (mach_timebase_info(&tb) != KERN_SUCCESS || tb.denom == 0) return failure<Top>(Error("timebase unavailable"));
  std::uint64_t memTotal = 0;
  std::size_t size = sizeof memTotal;
  if (sysctlbyname("hw.memsize", &memTotal, &size, nullptr, 0) != 0 || size != sizeof memTotal) memTotal = 0;
  struct timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const std::uint64_t now =
      wallNanos(static_cast<std::uint64_t>(wall.tv_sec), static_cast<std::uint64_t>(wall.tv_nsec));

  std::vector<ProcessReading> readings;
  readings.reserve(pids.size());
  for (pid_t pid : pids) {
    struct proc_taskallinfo info{};
    if (proc_pidinfo(pid, PROC_PIDTASKALLINFO, 0, &info, sizeof info) != static_cast<int>(sizeof info)) continue;
    TaskFigures task;
    task.pid = pid;
    task.startSeconds = info.pbsd.pbi_start_tvsec;
    task.startMicros = info.pbsd.pbi_start_tvusec;
    task.userTime = info.ptinfo.pti_total_user;
    task.systemTime = info.ptinfo.pti_total_system;
    task.residentBytes = info.ptinfo.pti_resident_size;
    // As proc_name gives it: the registered name, or the executable's when there is none.
    task.name = boundedText(info.pbsd.pbi_name, sizeof info.pbsd.pbi_name);
    if (task.name.empty()) task.name = boundedText(info.pbsd.pbi_comm, sizeof info.pbsd.pbi_comm);
    readings.push_back(readingFromTask(task, Timebase{tb.numer, tb.denom}));
  }

  Top top = busiestProcesses(previous, now, readings, memTotal, limit);
  previous = sampleOf(now, readings);
  return success(std::move(top));
}

}  // namespace dorvik::sysinfo::darwin
