#include "probes/process.hpp"

#include <gtest/gtest.h>

#include "support/fake_deps.hpp"

namespace dorvik {
namespace {

using namespace std::string_literals;
using testing::FakeDeps;
using testing::readFixture;

const std::vector<std::string> kPSArgs{"-Aceo", "pcpu,pmem,comm", "-r"};

std::vector<std::string> names(const std::vector<ProcessInfo>& procs) {
  std::vector<std::string> out;
  for (const auto& p : procs) out.push_back(p.Name);
  return out;
}

TEST(ParseTopProcesses, KeepsOrderAndValues) {
  auto procs = parseTopProcesses(readFixture("process/ps_three.txt"));
  ASSERT_EQ(procs.size(), 3u);
  EXPECT_EQ(procs[0].Name, "ffmpeg");
  EXPECT_EQ(procs[0].CPU, 250.3);
  EXPECT_EQ(procs[0].Memory, 12.5);
  EXPECT_EQ(names(procs), (std::vector<std::string>{"ffmpeg", "zsh", "ls"}));
}

TEST(ParseTopProcesses, OnlyTheFiveLinesAfterTheHeader) {
  // Paths lose their directory, a name with blanks keeps its last word.
  auto procs = parseTopProcesses(readFixture("process/ps_ten.txt"));
  EXPECT_EQ(names(procs), (std::vector<std::string>{"WindowServer", "syslogd", "Helper", "kernel_task", "mds_stores"}));
}

TEST(ParseTopProcesses, Lines) {
  struct Case {
    const char* name;
    std::string out;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"header only", "%CPU %MEM COMM\n", {}},
      {"empty", "", {}},
      {"short line counts among the five", "H\n1 a\n1 1 b\n1 1 c\n1 1 d\n1 1 e\n1 1 f\n", {"b", "c", "d", "e"}},
      {"leading blank lines are trimmed", "\n\n  %CPU %MEM COMM\n 1.0 2.0 x\n", {"x"}},
      {"trailing slash leaves an empty name", "H\n1 1 /usr/bin/\n", {""}},
      {"crlf line ends", "H\r\n1 1 a\r\n2 2 b\r\n", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(parseTopProcesses(c.out)), c.want) << c.name;
}

TEST(ParseTopProcesses, NonNumbersAreZero) {
  auto procs = parseTopProcesses("%CPU %MEM COMM\nbusy 1,5 x\n-3 nan y\n");
  ASSERT_EQ(procs.size(), 2u);
  EXPECT_EQ(procs[0].CPU, 0);
  EXPECT_EQ(procs[0].Memory, 0);
  EXPECT_EQ(procs[1].CPU, -3);
  EXPECT_EQ(procs[1].Memory, 0);
}

TEST(ParseTopProcesses, HostileOutput) {
  // Control sequences stay in the name (the card sanitizes what it draws); an enormous output
  // is read only as far as the sixth line (the one-field megabyte line counts among the five).
  std::string out = "%CPU %MEM COMM\n 5.0 1.0 evil\x1b]0;owned\x07\x1b[2J\n 1 1 nul\0byte\n"s;
  out += std::string(1 << 20, 'x') + "\n";
  for (int i = 0; i < 200000; ++i) out += " 1.0 1.0 p\n";
  auto procs = parseTopProcesses(out);
  ASSERT_EQ(procs.size(), 4u);
  EXPECT_EQ(procs[3].Name, "p");
  EXPECT_EQ(procs[0].Name, "evil\x1b]0;owned\x07\x1b[2J");
  EXPECT_EQ(procs[1].Name, "nul\0byte"s);
}

TEST(CollectTopProcesses, RunsPSWithItsDeadline) {
  FakeDeps fake;
  Deps deps = fake.deps();
  fake.runner.on("ps", kPSArgs, readFixture("process/ps_three.txt"));
  sysinfo::ProcessSample previous;
  ToolFailureMemory failures;
  EXPECT_EQ(collectTopProcesses(deps, previous, failures).size(), 3u);
  ASSERT_EQ(fake.runner.calls().size(), 1u);
  EXPECT_TRUE(fake.runner.calls()[0].hadDeadline);
  EXPECT_TRUE(fake.sys.procSamplesSeen.empty()) << "ps succeeded: the facility is not asked";
}

TEST(CollectTopProcesses, FailingPSAndFacilityGiveEmptyList) {
  FakeDeps fake;
  Deps deps = fake.deps();
  fake.runner.fail("ps", kPSArgs, "signal: killed");
  sysinfo::ProcessSample previous;
  ToolFailureMemory failures;
  EXPECT_TRUE(collectTopProcesses(deps, previous, failures).empty());
  EXPECT_EQ(fake.sys.procSamplesSeen.size(), 1u);
}

TEST(CollectTopProcesses, FailingPSFallsBackToTheFacility) {
  FakeDeps fake;
  Deps deps = fake.deps();
  fake.runner.fail("ps", kPSArgs, "exit status 1");
  std::vector<sysinfo::ProcessUsage> top;
  for (int i = 0; i < 7; ++i) top.push_back({"p" + std::to_string(i), 100.0 - i, 0.5 * i});
  fake.sys.topProcs = success(top);
  fake.sys.nextProcSample.takenAt = 42;
  fake.sys.nextProcSample.procs = {{7, 1, 2}};

  sysinfo::ProcessSample previous;
  ToolFailureMemory failures;
  previous.takenAt = 7;
  std::vector<ProcessInfo> procs = collectTopProcesses(deps, previous, failures);
  EXPECT_EQ(names(procs), (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4"})) << "at most five";
  EXPECT_EQ(procs[1].CPU, 99.0);
  EXPECT_EQ(procs[4].Memory, 2.0);
  ASSERT_EQ(fake.sys.procSamplesSeen.size(), 1u);
  EXPECT_EQ(fake.sys.procSamplesSeen[0].takenAt, 7u) << "the facility measures against the sample passed in";
  EXPECT_EQ(previous.takenAt, 42u) << "and renews it";
}

}  // namespace
}  // namespace dorvik
