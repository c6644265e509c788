/*
 * Checks the GPU probe in two layers: first its parsers, on fixture files and hand-written text,
 * then the cache that drives them through a scripted command runner. On a cycle, the adapter list
 * from system_profiler is reused until it expires, and a fresh powermetrics figure is laid over
 * the copy that is returned. When the Mac path fails and no earlier list is held, nvidia-smi is
 * asked instead, and a fixed placeholder is the answer where neither tool exists. Time reaches the
 * cache as an argument, so the tests choose offsets from one starting point rather than wait.
 */
#include "probes/gpu.hpp"

#include <gtest/gtest.h>

#include "support/fake_deps.hpp"
#include "support/time_ticks.hpp"

namespace dorvik {
namespace {

using dorvik::testing::ticks;
using testing::FakeDeps;
using testing::readFixture;

// The scripted answers below are registered under a tool name plus one of these lists, so a change
// to the probe's command line has to be made here too.
const std::vector<std::string> kDisplaysArgs{"-json", "SPDisplaysDataType"};
const std::vector<std::string> kPowermetricsArgs{"--samplers", "gpu_power", "-i", "500", "-n", "1"};
// The order of the queried fields is the column order the CSV parser relies on: usage, memory
// used, memory total, name. With nounits the figures arrive as bare numbers.
const std::vector<std::string> kNvidiaArgs{"--query-gpu=utilization.gpu,memory.used,memory.total,name",
                                           "--format=csv,noheader,nounits"};

TEST(ParseDisplaysJSON, AppleSiliconAdapter) {
  auto r = parseDisplaysJSON(readFixture("gpu/displays_m2pro.json"));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0].Name, "Apple M2 Pro");
  EXPECT_EQ(r.value[0].CoreCount, 19);
  EXPECT_EQ(r.value[0].Note, "sppci_vendor_Apple");  // no VRAM or Metal member
  // -1 stands for "no reading", which keeps an unknown usage apart from an idle GPU at 0. The
  // display document carries no usage, so a parsed adapter starts out this way.
  EXPECT_EQ(r.value[0].Usage, -1);
  EXPECT_EQ(r.value[0].MemoryUsed, 0);
  EXPECT_EQ(r.value[0].MemoryTotal, 0);
}

TEST(ParseDisplaysJSON, NotesCoresAndUnnamedAdapters) {
  auto r = parseDisplaysJSON(readFixture("gpu/displays_two.json"));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 2u);  // the adapter with an empty name is skipped
  // The note joins VRAM, Metal support and vendor in that order and leaves out absent parts, so
  // the second adapter below has only two.
  EXPECT_EQ(r.value[0].Note, "VRAM 8 GB · spdisplays_metal3 · sppci_vendor_amd");
  EXPECT_EQ(r.value[0].CoreCount, 0);  // "n/a"
  EXPECT_EQ(r.value[1].Name, "Intel UHD Graphics 630");
  EXPECT_EQ(r.value[1].Note, "VRAM 1536 MB · sppci_vendor_intel");
  EXPECT_EQ(r.value[1].CoreCount, 24);
}

TEST(ParseDisplaysJSON, DocumentsWithoutANamedAdapter) {
  // Valid JSON that names no adapter is a success with one placeholder. A null counts as missing
  // at the top level, as the list, as an element and as a name. The number under sppci_model does
  // no harm because the parser does not read that member.
  const std::vector<std::string> docs = {
      R"({"SPDisplaysDataType": []})",
      R"({})",
      "null",
      R"({"SPDisplaysDataType": null})",
      R"({"SPDisplaysDataType": [null, {"_name": ""}, {"spdisplays_vendor": "x"}]})",
      R"({"other": 5, "SPDisplaysDataType": [{"_name": null, "sppci_model": 7}]})",
  };
  for (const auto& doc : docs) {
    auto r = parseDisplaysJSON(doc);
    ASSERT_TRUE(r.ok()) << doc;
    ASSERT_EQ(r.value.size(), 1u) << doc;
    EXPECT_EQ(r.value[0].Name, "GPU info unavailable");
    EXPECT_EQ(r.value[0].Note, "Unable to parse system_profiler output");
    EXPECT_EQ(r.value[0].CoreCount, 0);
    // The placeholder starts at 0, not at the -1 of a real adapter without a reading.
    EXPECT_EQ(r.value[0].Usage, 0);
  }
}

TEST(ParseDisplaysJSON, DecodingFailures) {
  // A parser that recurses once per bracket could run out of stack here, so the depth has to be
  // refused as an ordinary error.
  std::string deep(1000000, '[');
  // Well-formed, and deep only inside a member the probe ignores: refused before parsing.
  std::string deepValid = R"({"SPDisplaysDataType": [{"_name": "GPU", "x": )" + std::string(1000000, '[') +
                          std::string(1000000, ']') + "}]}";
  // Each of these must be an error with an empty list, not the placeholder, because an error is
  // what sends the cache on to its older list or to nvidia-smi. A wrong type counts only in a
  // member that is read, such as sppci_cores holding 19 instead of a string. The binary case
  // passes its length explicitly since its first byte is NUL.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"read member holding a number", R"({"SPDisplaysDataType": [{"_name": "GPU", "sppci_cores": 19}]})"},
      {"read member holding an object", R"({"SPDisplaysDataType": [{"_name": {"x": 1}}]})"},
      {"list that is not an array", R"({"SPDisplaysDataType": {"_name": "GPU"}})"},
      {"element that is not an object", R"({"SPDisplaysDataType": ["GPU"]})"},
      {"document that is an array", R"([{"_name": "GPU"}])"},
      {"truncated", R"({"SPDisplaysDataType": [{"_name": "Apple M2)"},
      {"trailing garbage", R"({"SPDisplaysDataType": []} x)"},
      {"empty", ""},
      {"binary", std::string("\x00\xff\xfe{\x1b[2J", 7)},
      {"invalid UTF-8 in a string", "{\"SPDisplaysDataType\": [{\"_name\": \"\xff\"}]}"},
      {"a million arrays deep, unterminated", deep},
      {"a million arrays deep, well-formed", deepValid},
  };
  for (const auto& [name, doc] : cases) {
    auto r = parseDisplaysJSON(doc);
    EXPECT_FALSE(r.ok()) << name;
    EXPECT_TRUE(r.value.empty()) << name;
  }
}

TEST(ParseDisplaysJSON, BracketsInsideStringsDoNotCountAsNesting) {
  // The depth guard must skip string contents, including the escaped quote near the end: a scan
  // that took \" for the end of the string would count the following brace as nesting.
  std::string name(10000, '[');
  auto r = parseDisplaysJSON(R"({"SPDisplaysDataType": [{"_name": ")" + name + R"(\"{"}]})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.at(0).Name, name + "\"{");
}

TEST(ParseGPUResidency, Outputs) {
  struct Case {
    const char* name;
    std::string out;
    double want;
  };
  // An active figure is used as it is, while an idle one is turned round: 80% idle gives 100 - 80
  // = 20. The active label needs a blank after its colon, so "residency:12.5%" is passed over and
  // 70% idle gives 30. Once a label is followed by something number-like, that match is final:
  // 1.2.3 fails to parse, the later 50% is not tried, and 60% idle gives 40. With "n/a" there is
  // no match at all, so the search goes on to 3%.
  const std::vector<Case> cases = {
      {"active residency", readFixture("gpu/powermetrics_active.txt"), 12.5},
      {"idle only", "GPU idle residency:  80%\n", 20},
      {"neither", "**** GPU usage ****\nGPU Power: 35 mW\n", -1},
      {"empty", "", -1},
      {"no blank after colon", "GPU HW active residency:12.5%\nGPU idle residency: 70%", 30},
      {"first active match decides; unparsable falls back to idle",
       "GPU HW active residency: 1.2.3%\nGPU HW active residency: 50%\nGPU idle residency: 60%", 40},
      {"blanks may span lines", "GPU HW active residency:\n   7%", 7},
      {"label without a number, then a real one", "GPU HW active residency: n/a\nGPU HW active residency: 3%", 3},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseGPUResidency(c.out), c.want) << c.name;
}

TEST(ParseGPUResidency, EnormousLinesDoNotExhaustTheStack) {
  // Megabytes of digits and blanks would overflow the stack of a matcher that recurses per
  // character. The long run of blanks ends at another label instead of a number, so the search
  // must carry on to 9%, which takes precedence over the idle line.
  std::string out = "GPU idle residency: " + std::string(1 << 20, '9') + "\n";
  out += "GPU HW active residency:" + std::string(4 << 20, ' ') + "\nGPU HW active residency: 9%";
  EXPECT_EQ(parseGPUResidency(out), 9);
}

TEST(ParseNvidiaSMI, Lines) {
  auto gpus = parseNvidiaSMI(readFixture("gpu/nvidia_smi.txt"));
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_EQ(gpus[0].Usage, 35);
  EXPECT_EQ(gpus[0].MemoryUsed, 1024);
  EXPECT_EQ(gpus[0].MemoryTotal, 8192);
  EXPECT_EQ(gpus[0].Name, "NVIDIA GeForce RTX 3070");
  EXPECT_EQ(gpus[0].CoreCount, 0);
  EXPECT_EQ(gpus[0].Note, "");
  EXPECT_EQ(gpus[1].Name, "NVIDIA RTX A5000");

  // Figures that do not parse become 0 and blanks around a field are trimmed. A line with fewer
  // than four fields is dropped, so "short, line" adds no entry.
  auto odd = parseNvidiaSMI("[N/A], x, 12 , Tesla, rev 2\nshort, line\n\n");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].Usage, 0);
  EXPECT_EQ(odd[0].MemoryUsed, 0);
  EXPECT_EQ(odd[0].MemoryTotal, 12);
  EXPECT_EQ(odd[0].Name, "Tesla");  // the part before a comma in the name
}

TEST(ParseNvidiaSMI, NoUsableLine) {
  // The last text has three fields, one short of a usable line. A run that succeeded but printed
  // nothing usable gives a placeholder, whereas a failed run is an error.
  for (const std::string out : {"", "No devices were found\n", "a,b,c\n"}) {
    auto gpus = parseNvidiaSMI(out);
    ASSERT_EQ(gpus.size(), 1u) << out;
    EXPECT_EQ(gpus[0].Name, "GPU read failed");
    EXPECT_EQ(gpus[0].Note, "Verify nvidia-smi availability");
    EXPECT_EQ(gpus[0].Usage, 0);
  }
}

// The fake must stay the first member, since deps and t0 are initialised from it in declaration
// order. Answers registered later still reach the probe through deps.
struct GPUProbe : ::testing::Test {
  FakeDeps fake;
  Deps deps = fake.deps();
  GPUCache cache;
  TimePoint t0 = fake.clock.now();
};

TEST_F(GPUProbe, MacDescriptionCachedTenMinutesUsageReadEveryCycle) {
  fake.runner.on("system_profiler", kDisplaysArgs, readFixture("gpu/displays_two.json"));
  fake.runner.on("powermetrics", kPowermetricsArgs, readFixture("gpu/powermetrics_active.txt"));
  auto first = cache.collect(deps, t0);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first.value.size(), 2u);
  EXPECT_EQ(first.value[0].Usage, 12.5);
  // powermetrics gives one figure for the machine, and it goes to the first adapter only.
  EXPECT_EQ(first.value[1].Usage, -1);
  EXPECT_EQ(cache.cachedGPU.at(0).Usage, -1);  // the cache never holds a reading

  // The list is still fresh at 599 seconds and expired at exactly 600, so only the third collect
  // runs system_profiler again, while powermetrics runs in all three.
  cache.collect(deps, t0 + std::chrono::seconds(599));
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 1);
  cache.collect(deps, t0 + std::chrono::seconds(600));
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 2);
  EXPECT_EQ(fake.runner.timesRun("powermetrics"), 3);
  EXPECT_EQ(fake.runner.timesRun("nvidia-smi"), 0);
  for (const auto& c : fake.runner.calls()) EXPECT_TRUE(c.hadDeadline) << c.name;
}

TEST_F(GPUProbe, PowermetricsFailureLeavesUsageUnavailable) {
  fake.runner.on("system_profiler", kDisplaysArgs, readFixture("gpu/displays_m2pro.json"));
  fake.runner.fail("powermetrics", kPowermetricsArgs, "signal: killed");
  // The usage tool is optional: its failure neither becomes the probe's error nor costs the
  // adapter its description.
  auto r = cache.collect(deps, t0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.at(0).Usage, -1);
  EXPECT_EQ(r.value.at(0).CoreCount, 19);
}

TEST_F(GPUProbe, UnnamedAdaptersPlaceholderIsCachedAndCarriesUsage) {
  fake.runner.on("system_profiler", kDisplaysArgs, R"({"SPDisplaysDataType": []})");
  fake.runner.on("powermetrics", kPowermetricsArgs, "GPU idle residency: 75%");
  auto r = cache.collect(deps, t0);
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0].Name, "GPU info unavailable");
  // 100 - 75 = 25 replaces the placeholder's initial 0, just as it would for a real adapter.
  EXPECT_EQ(r.value[0].Usage, 25);
  cache.collect(deps, t0 + std::chrono::seconds(1));
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 1);
}

TEST_F(GPUProbe, ExpiredCacheStillServedWhenRefreshFails) {
  fake.runner.on("system_profiler", kDisplaysArgs, readFixture("gpu/displays_m2pro.json"));
  cache.collect(deps, t0);
  // Registering the same command again replaces its answer, so the refreshes after expiry fail to
  // parse.
  fake.runner.on("system_profiler", kDisplaysArgs, "{ not json");
  fake.runner.on("nvidia-smi", kNvidiaArgs, readFixture("gpu/nvidia_smi.txt"));
  for (int s : {700, 701}) {
    auto r = cache.collect(deps, t0 + std::chrono::seconds(s));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.at(0).Name, "Apple M2 Pro");
  }
  EXPECT_EQ(fake.runner.timesRun("system_profiler"), 3);  // retried every cycle
  EXPECT_EQ(fake.runner.timesRun("nvidia-smi"), 0);
  // A failed refresh leaves the timestamp alone. Moving it would make the old list look fresh and
  // stop the retries for ten minutes.
  EXPECT_EQ(ticks(cache.lastGPUAt), ticks(t0));
}

TEST_F(GPUProbe, MacFailureFallsThroughToNvidiaEveryCycle) {
  // Two million open braces make the document fail to parse, and with no earlier list to serve,
  // nvidia-smi supplies the result. Nothing is cached on this path, so both tools are tried again
  // in the next cycle.
  fake.runner.on("system_profiler", kDisplaysArgs, std::string(2000000, '{'));
  fake.runner.on("nvidia-smi", kNvidiaArgs, readFixture("gpu/nvidia_smi.txt"));
  for (int s : {0, 1}) {
    auto r = cache.collect(deps, t0 + std::chrono::seconds(s));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value.size(), 2u);
    EXPECT_EQ(r.value[0].Usage, 35);
  }
  EXPECT_EQ(fake.runner.timesRun("nvidia-smi"), 2);
  EXPECT_EQ(fake.runner.timesRun("powermetrics"), 0);
  EXPECT_TRUE(cache.cachedGPU.empty());
}

TEST_F(GPUProbe, NoToolsGivesPlaceholderWithoutError) {
  // No answer is registered, which the fake treats as a tool that is not installed. Having no tool
  // is a normal state, unlike a tool that is present and fails.
  for (int s : {0, 700}) {
    auto r = cache.collect(deps, t0 + std::chrono::seconds(s));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value.size(), 1u);
    EXPECT_EQ(r.value[0].Name, "No GPU metrics available");
    EXPECT_EQ(r.value[0].Note, "Install nvidia-smi or use platform-specific metrics");
    EXPECT_EQ(r.value[0].Usage, 0);
  }
  EXPECT_TRUE(fake.runner.calls().empty());  // system_profiler is not run when absent
}

TEST_F(GPUProbe, FailingNvidiaSMIIsTheProbesErrorNamingTheTool) {
  fake.runner.fail("nvidia-smi", kNvidiaArgs, "signal: killed");
  auto r = cache.collect(deps, t0);
  EXPECT_TRUE(r.value.empty());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err->text(), "nvidia-smi: signal: killed");
}

TEST_F(GPUProbe, ReadMacGPUInfoErrors) {
  // Called directly, the reader passes on the runner's error text without a tool name in front. An
  // absent tool has its own message, so the two causes can be told apart.
  Deps deps = fake.deps();
  auto absent = readMacGPUInfo(deps);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.err->text(), "system_profiler unavailable");
  fake.runner.fail("system_profiler", kDisplaysArgs, "signal: killed");
  auto failed = readMacGPUInfo(deps);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.err->text(), "signal: killed");
}

}  // namespace
}  // namespace dorvik
