// The snapshot as JSON: every field of every record under its own name, exact byte counts,
// null for a missing error and for reals JSON cannot hold, and valid JSON from any bytes.
#include "encode/snapshot_json.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dorvik {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

// 2026-12-20T23:40:01.250Z
const TimePoint kCollectedAt = TimePoint{} + seconds{1797810001} + milliseconds{250};

// Every field set, and no two fields of a record alike, so that a field left out or written
// under another's name shows.
MetricsSnapshot everyFieldSet() {
  MetricsSnapshot s;
  s.CollectedAt = kCollectedAt;
  s.Host = "studio.local";
  s.Platform = "darwin 15.1";
  s.Uptime = "3d 4h";
  s.Procs = 612;
  // Aggregate initialization goes by position, so these values must follow the order in which the
  // struct declares its members. Swapping two strings here would still compile and would show up
  // only as a mismatch with the expected JSON.
  s.Hardware = {"MacBook Pro", "Apple M3 Pro", "36 GB", "994.7 GB", "macOS 15.1"};
  s.HealthScore = 87;
  s.HealthScoreMsg = "Good: High CPU";
  s.CPU.Usage = 42.5;
  // The reals in this fixture are sums of powers of two, such as 90.25 = 90 + 1/4, so a double
  // holds them exactly and the comparisons need no tolerance.
  s.CPU.PerCore = {10.5, 90.25};
  s.CPU.PerCoreEstimated = true;
  s.CPU.Load1 = 1.5;
  s.CPU.Load5 = 2.25;
  s.CPU.Load15 = 3.125;
  s.CPU.CoreCount = 12;
  s.CPU.LogicalCPU = 13;
  s.CPU.PCoreCount = 6;
  s.CPU.ECoreCount = 7;
  s.GPU = {{"Apple M3 Pro", 33.5, 1.25, 2.5, 18, "needs root"}};
  // These counts are picked so that a trip through a double would change them: 2^53 + 1 is
  // 9007199254740993, which a double rounds to 9007199254740992, and UINT64_MAX would round up to
  // 2^64.
  s.Memory = {UINT64_MAX, UINT64_MAX - 1, 61.75, (1ULL << 53) + 1, 9007199254740995ULL, "warn"};
  // The two disks differ in every field, including the flag, so swapped records or a constant
  // written for External are noticed.
  s.Disks = {{"/", "/dev/disk3s1", 123456789012345ULL, 994662584320ULL, 12.5, "apfs", false},
             {"/Volumes/T7", "/dev/disk5s1", 7, 8, 87.5, "exfat", true}};
  s.DiskIO = {4.5, 5.75};
  s.Network = {{"en0", 0.5, 0.125, "192.168.1.20"}};
  s.Proxy = {true, "SOCKS", "127.0.0.1:1080"};
  s.Batteries = {{77.5, "charging", "2:41", "Good", 321}};
  s.Thermal = {48.5, 51.25, 2400, 2};
  s.Sensors = {{"PMU tdie1", 45.5, "°C", "hot"}};
  // The second device has an empty battery text, which is expected as "" and not as null or a
  // missing key.
  s.Bluetooth = {{"AirPods", true, "80%"}, {"Keyboard", false, ""}};
  s.TopProcesses = {{"WindowServer", 150.5, 2.75}};
  // The raw counters are not part of the object: it stays what it was before they were carried.
  s.Counters = {{{0, 1, 2, 3, 4}}, {{"disk0", 1, 2, 3, 4}}, {{"en0", 5, 6, 7, 8}}};
  return s;
}

TEST(SnapshotJSON, EveryFieldUnderItsNameInDeclaredOrder) {
  // Json is the ordered variant, which keeps keys as they appear in the text. The order in this
  // literal is therefore part of the expectation, and a new field has to be added here at its
  // right place as well as in everyFieldSet().
  const Json expected = Json::parse(R"({
    "CollectedAt": "2026-12-20T23:40:01.250Z",
    "Host": "studio.local", "Platform": "darwin 15.1", "Uptime": "3d 4h", "Procs": 612,
    "Hardware": {"Model": "MacBook Pro", "CPUModel": "Apple M3 Pro", "TotalRAM": "36 GB",
                 "DiskSize": "994.7 GB", "OSVersion": "macOS 15.1"},
    "HealthScore": 87, "HealthScoreMsg": "Good: High CPU",
    "CPU": {"Usage": 42.5, "PerCore": [10.5, 90.25], "PerCoreEstimated": true, "Load1": 1.5,
            "Load5": 2.25, "Load15": 3.125, "CoreCount": 12, "LogicalCPU": 13,
            "PCoreCount": 6, "ECoreCount": 7},
    "GPU": [{"Name": "Apple M3 Pro", "Usage": 33.5, "MemoryUsed": 1.25, "MemoryTotal": 2.5,
             "CoreCount": 18, "Note": "needs root"}],
    "Memory": {"Used": 18446744073709551615, "Total": 18446744073709551614, "UsedPercent": 61.75,
               "SwapUsed": 9007199254740993, "SwapTotal": 9007199254740995, "Pressure": "warn"},
    "Disks": [{"Mount": "/", "Device": "/dev/disk3s1", "Used": 123456789012345,
               "Total": 994662584320, "UsedPercent": 12.5, "Fstype": "apfs", "External": false},
              {"Mount": "/Volumes/T7", "Device": "/dev/disk5s1", "Used": 7, "Total": 8,
               "UsedPercent": 87.5, "Fstype": "exfat", "External": true}],
    "DiskIO": {"ReadRate": 4.5, "WriteRate": 5.75},
    "Network": [{"Name": "en0", "RxRateMBs": 0.5, "TxRateMBs": 0.125, "IP": "192.168.1.20"}],
    "Proxy": {"Enabled": true, "Type": "SOCKS", "Host": "127.0.0.1:1080"},
    "Batteries": [{"Percent": 77.5, "Status": "charging", "TimeLeft": "2:41", "Health": "Good",
                   "CycleCount": 321}],
    "Thermal": {"CPUTemp": 48.5, "GPUTemp": 51.25, "FanSpeed": 2400, "FanCount": 2},
    "Sensors": [{"Label": "PMU tdie1", "Value": 45.5, "Unit": "°C", "Note": "hot"}],
    "Bluetooth": [{"Name": "AirPods", "Connected": true, "Battery": "80%"},
                  {"Name": "Keyboard", "Connected": false, "Battery": ""}],
    "TopProcesses": [{"Name": "WindowServer", "CPU": 150.5, "Memory": 2.75}],
    "Error": "memory: vm_stat failed; gpu: timed out"
  })");
  // The error is an argument of its own and not part of the snapshot, yet it is expected as the
  // last key of the same object.
  const std::string text = snapshotJSON(everyFieldSet(), Error("memory: vm_stat failed; gpu: timed out"));
  // This has to stop the test on failure, because back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const Json got = Json::parse(text);
  // Field by field first, so a failure names the key; then whole, for order and extra keys.
  for (const auto& [key, value] : expected.items()) {
    // A missing key must end the test here: got is const, and the const operator[] may only be
    // used with a key that exists.
    ASSERT_TRUE(got.contains(key)) << key;
    EXPECT_EQ(got[key], value) << key;
  }
  // Objects of the ordered type compare as sequences of pairs, so the same keys in another order
  // are unequal.
  EXPECT_EQ(got, expected);
  // Byte counts stay unsigned integers, not reals that lose the low digits.
  EXPECT_TRUE(got["Memory"]["Used"].is_number_unsigned());
  // The equality above is not enough for this, since the library converts an integer to a real
  // when it compares the two kinds; a rounded real could still pass there.
  EXPECT_EQ(got["Memory"]["Used"].get<std::uint64_t>(), UINT64_MAX);
  // Searching the raw text checks the written digits themselves, without the parser in between.
  EXPECT_NE(text.find("9007199254740993"), std::string::npos);
}

TEST(SnapshotJSON, AnEmptySnapshotHasEveryKeyEmptyListsAndNullError) {
  const Json got = Json::parse(snapshotJSON(MetricsSnapshot{}, std::nullopt));
  EXPECT_EQ(got["CollectedAt"], "1970-01-01T00:00:00.000Z");
  EXPECT_TRUE(got["Error"].is_null());
  // Both conditions are needed, because empty() is also true for a JSON null.
  for (const char* list : {"GPU", "Disks", "Network", "Batteries", "Sensors", "Bluetooth", "TopProcesses"}) {
    EXPECT_TRUE(got[list].is_array() && got[list].empty()) << list;
  }
  EXPECT_EQ(got["CPU"]["PerCore"], Json::array());
  EXPECT_EQ(got["Memory"]["Total"], 0);
  // Only the number of top-level keys is compared, with a null error on both sides. It catches a
  // key dropped because its value is empty; the names themselves are checked by the test above.
  EXPECT_EQ(got.size(), Json::parse(snapshotJSON(everyFieldSet(), std::nullopt)).size());
}

TEST(SnapshotJSON, NonFiniteRealsAreNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  MetricsSnapshot s;
  s.CPU.Usage = nan;
  // The finite value sits between two infinities to show that each bad element becomes null in its
  // own place, with none dropped and the rest of the list kept.
  s.CPU.PerCore = {inf, 3.5, -inf};
  s.DiskIO.ReadRate = inf;
  s.Network = {{"en0", nan, -inf, ""}};
  s.Sensors = {{"x", nan, "°C", ""}};
  // The -1 is finite, so it must come out as a number; only the infinity and the NaN beside it
  // turn into null.
  s.GPU = {{"gpu", -1, inf, nan, 0, ""}};
  const Json got = Json::parse(snapshotJSON(s, std::nullopt));
  EXPECT_TRUE(got["CPU"]["Usage"].is_null());
  EXPECT_EQ(got["CPU"]["PerCore"], Json::parse("[null, 3.5, null]"));
  EXPECT_TRUE(got["DiskIO"]["ReadRate"].is_null());
  // WriteRate was left at its default, so a null ReadRate must not affect its neighbour in the
  // same record.
  EXPECT_EQ(got["DiskIO"]["WriteRate"], 0.0);
  EXPECT_TRUE(got["Network"][0]["RxRateMBs"].is_null());
  EXPECT_TRUE(got["Network"][0]["TxRateMBs"].is_null());
  EXPECT_TRUE(got["Sensors"][0]["Value"].is_null());
  EXPECT_EQ(got["GPU"][0]["Usage"], -1.0);
  EXPECT_TRUE(got["GPU"][0]["MemoryUsed"].is_null());
  EXPECT_TRUE(got["GPU"][0]["MemoryTotal"].is_null());
}

TEST(SnapshotJSON, HostileTextComesOutAsValidJSON) {
  struct Case {
    std::string raw;
    std::string decoded;
  };
  // Valid UTF-8 must come back unchanged, while invalid bytes become U+FFFD, which is ef bf bd.
  // The count matters: the cut e2 9c is the start of a valid sequence and gives one replacement,
  // but ed a0 80 can't begin any character and gives three. The NUL case passes its length, 3 + 1
  // + 4 = 8, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"plain", "plain"},
      {"quote\" back\\slash", "quote\" back\\slash"},
      {"esc\x1b[2Jbell\x07nl\ntab\t", "esc\x1b[2Jbell\x07nl\ntab\t"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
      {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},            // stray bytes
      {"cut\xe2\x9c", "cut\xef\xbf\xbd"},                         // truncated sequence
      {"over\xc0\xaf", "over\xef\xbf\xbd\xef\xbf\xbd"},           // overlong slash
      {"sur\xed\xa0\x80", "sur\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // UTF-16 surrogate
      {"del\x7f c1\xc2\x9b[2J\xc2\x80\xc2\x9f \xc2\xa0nbsp", "del\x7f c1\xc2\x9b[2J\xc2\x80\xc2\x9f \xc2\xa0nbsp"},
  };
  for (const Case& c : cases) {
    MetricsSnapshot s;
    s.TopProcesses = {{c.raw, 1, 2}};
    s.Disks = {{c.raw, c.raw, 1, 2, 50, c.raw, false}};
    s.Host = c.raw;
    const std::string text = snapshotJSON(s, Error(c.raw));
    // No raw control character reaches the output (C0, DEL, C1): it is escaped in its string.
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Plain char may be signed, which would make 0xc2 negative and the comparisons below wrong.
      const auto ch = static_cast<unsigned char>(text[i]);
      const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0U;
      // C1 characters are encoded as c2 80 to c2 9f, so c2 counts only with a following byte below
      // a0; the no-break space, c2 a0, may stay raw. Newline is exempt because the output ends
      // with one; a raw newline inside a string would instead fail the parse below.
      EXPECT_FALSE((ch < 0x20 && ch != '\n') || ch == 0x7f || (ch == 0xc2 && next < 0xa0)) << c.decoded << " at " << i;
    }
    Json got;
    ASSERT_NO_THROW(got = Json::parse(text)) << c.decoded;
    EXPECT_EQ(got["TopProcesses"][0]["Name"], c.decoded);
    EXPECT_EQ(got["Disks"][0]["Device"], c.decoded);
    EXPECT_EQ(got["Host"], c.decoded);
    EXPECT_EQ(got["Error"], c.decoded);
  }
}

TEST(SnapshotJSON, CollectedAtIsRFC3339InUTC) {
  struct Case {
    TimePoint t;
    const char* text;
  };
  // Times are floored to the millisecond, also before the epoch: one microsecond before 2000-02-29
  // gives .999 of the previous day, and -1 ms gives the last millisecond of 1969, not a negative
  // fraction of second zero. The microsecond case builds only if TimePoint is at least that fine.
  const Case cases[] = {
      {kCollectedAt, "2026-12-20T23:40:01.250Z"},
      {TimePoint{} + seconds{951782400} - microseconds{1}, "2000-02-28T23:59:59.999Z"},  // rounds down
      {TimePoint{} + seconds{951868800}, "2000-03-01T00:00:00.000Z"},                    // after a leap day
      {TimePoint{} - milliseconds{1}, "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339UTC(c.t), c.text);
}

}  // namespace
}  // namespace dorvik
