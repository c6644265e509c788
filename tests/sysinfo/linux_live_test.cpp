// The Linux backend against this machine: only that it reads something sane, and that the
// collection tasks can use one instance from many threads at once.
#if defined(__linux__)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/sysinfo/linux_sysinfo.hpp"

namespace dorvik::sysinfo {
namespace {

using namespace std::chrono_literals;

TEST(LinuxLive, ReadsSaneFigures) {
  std::unique_ptr<SystemInfo> live = makeSystemInfo();
  ASSERT_TRUE(live);

  Result<HostInfo> host = live->hostInfo();
  EXPECT_FALSE(host.value.hostname.empty());
  EXPECT_FALSE(host.value.platform.empty());
  EXPECT_GT(host.value.procs, 0u);

  Result<int> logical = live->cpuCount(true);
  ASSERT_TRUE(logical.ok()) << logical.err->text();
  EXPECT_GE(logical.value, 1);
  Result<int> physical = live->cpuCount(false);
  ASSERT_TRUE(physical.ok());
  EXPECT_GE(physical.value, 1);
  EXPECT_LE(physical.value, logical.value);

  Result<std::vector<double>> per = live->cpuPercent(50ms, true);
  ASSERT_TRUE(per.ok()) << per.err->text();
  EXPECT_FALSE(per.value.empty());
  for (double p : per.value) {
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 100.0);
  }

  Result<VirtualMemory> vm = live->virtualMemory();
  ASSERT_TRUE(vm.ok()) << vm.err->text();
  EXPECT_GT(vm.value.total, 0u);
  EXPECT_LE(vm.value.used, vm.value.total);
  EXPECT_TRUE(live->swapMemory().ok());
  EXPECT_TRUE(live->loadAvg().ok());

  Result<std::vector<NetIOCounters>> net = live->netIOCounters(true);
  ASSERT_TRUE(net.ok()) << net.err->text();
  Result<std::vector<InterfaceAddrs>> ifaces = live->interfaces();
  ASSERT_TRUE(ifaces.ok()) << ifaces.err->text();
  for (const InterfaceAddrs& i : ifaces.value) {
    EXPECT_FALSE(i.name.empty());
    for (const std::string& a : i.addrs) EXPECT_NE(a.find('/'), std::string::npos) << a;
  }
}

TEST(LinuxLive, OwnProcessAndCpuTimes) {
  std::unique_ptr<SystemInfo> live = makeSystemInfo();
  Result<OwnProcess> own = live->ownProcess();
  ASSERT_TRUE(own.ok()) << own.err->text();
  EXPECT_GT(own.value.residentBytes, 0u);
  EXPECT_GE(own.value.virtualBytes, own.value.residentBytes);
  EXPECT_GE(own.value.openFds, 3u);
  EXPECT_GE(own.value.cpuSeconds, 0.0);
  const double now = static_cast<double>(std::time(nullptr));
  EXPECT_GT(own.value.startTimeSeconds, now - 24 * 3600) << "this test started today";
  EXPECT_LE(own.value.startTimeSeconds, now + 1);

  Result<std::vector<CPUModeTimes>> times = live->cpuTimes();
  ASSERT_TRUE(times.ok()) << times.err->text();
  ASSERT_FALSE(times.value.empty());
  EXPECT_GT(times.value[0].user + times.value[0].system + times.value[0].idle, 0.0);
}

TEST(LinuxLive, LoopbackHasItsAddress) {
  Result<std::vector<InterfaceAddrs>> ifaces = LinuxSystemInfo().interfaces();
  ASSERT_TRUE(ifaces.ok());
  auto lo =
      std::find_if(ifaces.value.begin(), ifaces.value.end(), [](const InterfaceAddrs& i) { return i.name == "lo"; });
  if (lo == ifaces.value.end()) GTEST_SKIP() << "no loopback interface in this network namespace";
  if (lo->addrs.empty()) GTEST_SKIP() << "loopback is down here";
  EXPECT_NE(std::find(lo->addrs.begin(), lo->addrs.end(), "127.0.0.1/8"), lo->addrs.end());
}

TEST(LinuxLive, PartitionsIncludeTheRootFileSystem) {
  LinuxSystemInfo live;
  Result<std::vector<Partition>> parts = live.partitions(false);
  ASSERT_TRUE(parts.ok()) << parts.err->text();
  Result<std::vector<Partition>> all = live.partitions(true);
  ASSERT_TRUE(all.ok());
  EXPECT_LE(parts.value.size(), all.value.size());
  bool hasRoot =
      std::any_of(parts.value.begin(), parts.value.end(), [](const Partition& p) { return p.mountpoint == "/"; });
  if (!hasRoot) GTEST_SKIP() << "the root file system is not a block device here (container overlay)";
  Result<DiskUsage> u = live.usage("/");
  ASSERT_TRUE(u.ok()) << u.err->text();
  EXPECT_GT(u.value.total, 0u);
}

TEST(LinuxLive, OneInstanceServesManyThreads) {
  LinuxSystemInfo live;
  std::atomic<int> failures{0};
  std::vector<std::thread> tasks;
  for (int t = 0; t < 12; ++t) {
    tasks.emplace_back([&live, &failures, t] {
      for (int i = 0; i < 5; ++i) {
        switch ((t + i) % 7) {
          case 0:
            if (!live.cpuPercent(5ms, true).ok()) ++failures;
            break;
          case 1:
            if (!live.virtualMemory().ok()) ++failures;
            break;
          case 2:
            if (!live.partitions(false).ok()) ++failures;
            break;
          case 3: live.diskIOCounters(); break;
          case 4:
            if (!live.interfaces().ok()) ++failures;
            break;
          case 5:
            if (!live.cpuCount(t % 2 == 0).ok()) ++failures;
            break;
          default:
            live.temperatures();
            live.hostInfo();
            break;
        }
      }
    });
  }
  for (auto& th : tasks) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// A child that burns one core shows the share of a CPU it really had: near 100 % on a quiet
// machine, less on a crowded one. The child is stopped while the list is read, so the CPU it had
// between the two readings is what its own clock says between the two stops, and the window
// of the list (from the start of one call to the start of the next) is the window of those
// readings, however busy the machine is and however long a call takes on it. The whole list is
// asked for, as the child need not be among the top five.
TEST(LinuxLive, AProcessBurningOneCoreShowsTheCPUItHad) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);  // never outlives a test that crashed
    ::prctl(PR_SET_NAME, "dorvik-burn", 0, 0, 0);
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  }
  clockid_t childClock{};
  ASSERT_EQ(::clock_getcpuclockid(child, &childClock), 0);
  auto seconds = [](clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  // Stopped for good by the time it returns: its clock then stands still.
  auto stopChild = [child] {
    ::kill(child, SIGSTOP);
    int status = 0;
    ::waitpid(child, &status, WUNTRACED);
  };
  std::this_thread::sleep_for(100ms);  // running, and named, by now

  LinuxSystemInfo live;
  ProcessSample previous;
  stopChild();
  const double cpuBefore = seconds(childClock);
  const double wallBefore = seconds(CLOCK_BOOTTIME);
  Result<std::vector<ProcessUsage>> top = live.topProcesses(previous, 100000);
  ::kill(child, SIGCONT);
  std::this_thread::sleep_for(1s);
  stopChild();
  const double had = (seconds(childClock) - cpuBefore) / (seconds(CLOCK_BOOTTIME) - wallBefore) * 100;
  top = live.topProcesses(previous, 100000);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  ASSERT_TRUE(top.ok()) << top.err->text();
  EXPECT_GT(top.value.size(), 1u);
  for (std::size_t i = 1; i < top.value.size(); ++i) EXPECT_GE(top.value[i - 1].cpu, top.value[i].cpu);
  auto burner =
      std::find_if(top.value.begin(), top.value.end(), [](const ProcessUsage& p) { return p.name == "dorvik-burn"; });
  ASSERT_NE(burner, top.value.end());
  EXPECT_NEAR(burner->cpu, had, 12) << "its own clock says " << had << " %";
  EXPECT_GT(burner->memory, 0);
  EXPECT_LT(burner->memory, 100);
}

}  // namespace
}  // namespace dorvik::sysinfo
#endif
