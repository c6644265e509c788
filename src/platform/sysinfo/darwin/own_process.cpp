/*
 * Fills one OwnProcess step by step: CPU time, memory sizes, start time, then descriptor figures.
 * The first three are required, and a failure in the second or third returns the figures gathered
 * so far along with the error. The descriptor count and limit are optional and keep their initial
 * values when they cannot be read.
 */
#include "platform/sysinfo/darwin/own_process.hpp"

#include <errno.h>
#include <libproc.h>
#include <mach/mach.h>
#include <sys/proc_info.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace dorvik::sysinfo::darwin {
namespace {

// For example, 3 s and 250000 µs give 3.25.
double seconds(const struct timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Reads errno, so call it directly after the failing call, before anything else can overwrite it.
Error errnoError(const char* what) { return Error(std::string(what) + ": " + std::generic_category().message(errno)); }

}  // namespace

Result<OwnProcess> readOwnProcess() {
  OwnProcess own;
  struct rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return failure<OwnProcess>(errnoError("resource usage"));
  own.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);

  mach_task_basic_info_data_t task{};
  mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
  if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&task), &count) != KERN_SUCCESS) {
    return failure<OwnProcess>(Error("task information unavailable"), own);
  }
  own.residentBytes = task.resident_size;
  own.virtualBytes = task.virtual_size;

  const pid_t self = getpid();
  struct proc_bsdinfo bsd{};
  // The call returns the number of bytes written, so anything but the full structure size counts
  // as failure.
  if (proc_pidinfo(self, PROC_PIDTBSDINFO, 0, &bsd, sizeof bsd) != static_cast<int>(sizeof bsd)) {
    return failure<OwnProcess>(errnoError("process start"), own);
  }
  own.startTimeSeconds = static_cast<double>(bsd.pbi_start_tvsec) + static_cast<double>(bsd.pbi_start_tvusec) / 1e6;

  // Asked with no buffer, the call gives room for every descriptor; with one, the bytes filled.
  const int room = proc_pidinfo(self, PROC_PIDLISTFDS, 0, nullptr, 0);
  if (room > 0) {
    std::string buffer(static_cast<std::size_t>(room), '\0');
    const int filled = proc_pidinfo(self, PROC_PIDLISTFDS, 0, buffer.data(), room);
    // The byte count is divided by the record size: 64 bytes of 8-byte records mean 8 descriptors.
    if (filled > 0) own.openFds = static_cast<std::uint64_t>(filled) / sizeof(struct proc_fdinfo);
  }

  struct rlimit limit{};
  // An unlimited setting is not stored, since RLIM_INFINITY would otherwise look like a real
  // count.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) own.maxFds = limit.rlim_cur;
  return success(own);
}

}  // namespace dorvik::sysinfo::darwin
