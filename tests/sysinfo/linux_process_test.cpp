// The process list's reading of proc: which file each process is read from, and that the
// figures are those of its stat whichever was read.
#if defined(__linux__)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sysinfo/linux/parsers.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"
#include "support/scratch_root.hpp"

namespace dorvik::sysinfo {
namespace {

using procfs::parseProcPidStat;
using procfs::parseSchedstat;

using dorvik::testing::ScratchRoot;

std::string statLine(int pid, const std::string& name, int threads, int cpuTicks, int rssPages) {
  return std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 4194304 0 0 0 0 " + std::to_string(cpuTicks) +
         " 0 0 0 20 0 " + std::to_string(threads) + " 0 100 1000 " + std::to_string(rssPages) + "\n";
}

TEST(LinuxProcessParsers, ThreadsAndSchedstat) {
  const std::string line = statLine(42, "bash", 4, 15, 9);
  ASSERT_TRUE(parseProcPidStat(line));
  EXPECT_EQ(parseProcPidStat(line)->threads, 4);
  EXPECT_EQ(parseProcPidStat("1 (x) R 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 many 0 5 9 3"), std::nullopt);

  using Figures = std::array<std::uint64_t, 3>;
  EXPECT_EQ(parseSchedstat("2500000000 1200 37\n"), (Figures{2500000000u, 1200, 37}));
  for (const char* bad : {"", "1 2", "1 x 3", "-1 2 3"}) EXPECT_EQ(parseSchedstat(bad), std::nullopt) << bad;
}

double cpuOf(const std::vector<ProcessUsage>& top, const std::string& name) {
  for (const ProcessUsage& p : top) {
    if (p.name == name) return p.cpu;
  }
  ADD_FAILURE() << name << " not listed";
  return -1;
}

// A single-threaded process idle from one call to the next is read from its schedstat until
// that changes; one with several threads always from its stat. The fixture's files change in
// ways the kernel's never would (a stat that moves while the schedstat stands still), which
// shows which file was read.
TEST(LinuxProcessList, AnIdleSingleThreadedProcessIsReadFromItsSchedstat) {
  ScratchRoot root;
  root.write("proc/self/schedstat", "5000 0 1\n");
  root.write("proc/meminfo", "MemTotal: 1000 kB\n");
  auto at = [&](int uptime) { root.write("proc/uptime", std::to_string(uptime) + ".00 50.00\n"); };
  at(100);
  root.write("proc/10/stat", statLine(10, "sleeper", 1, 100, 10));
  root.write("proc/10/schedstat", "1000000000 5 7\n");
  root.write("proc/11/stat", statLine(11, "workers", 4, 100, 10));
  root.write("proc/11/schedstat", "1000000000 5 7\n");
  LinuxSystemInfo machine(root.path());
  ProcessSample previous;
  auto call = [&] {
    Result<std::vector<ProcessUsage>> top = machine.topProcesses(previous, 5);
    EXPECT_TRUE(top.ok());
    return top.value;
  };
  call();
  at(102);
  call();  // both idle since the first call: the sleeper moves to its schedstat

  at(104);
  const long page = ::sysconf(_SC_PAGESIZE);
  root.write("proc/10/stat", statLine(10, "sleeper", 1, 300, 20));
  root.write("proc/11/stat", statLine(11, "workers", 4, 300, 10));
  std::vector<ProcessUsage> top = call();
  EXPECT_EQ(cpuOf(top, "sleeper"), 0) << "its schedstat stood still, so its stat was not read";
  EXPECT_EQ(cpuOf(top, "workers"), 100) << "a process of several threads is read from its stat";
  EXPECT_DOUBLE_EQ(top[1].memory, 20.0 * static_cast<double>(page) / 1024000 * 100) << "a listed one's memory is read";

  at(106);
  root.write("proc/10/schedstat", "3000000000 5 9\n");
  top = call();
  EXPECT_EQ(cpuOf(top, "sleeper"), 100) << "once it has run, its stat again";
  EXPECT_EQ(cpuOf(top, "workers"), 0);
}

}  // namespace
}  // namespace dorvik::sysinfo
#endif
