// Network probe: per-interface rates between samples, noise filtering, addresses.
#include "probes/network.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_deps.hpp"
#include "support/time_ticks.hpp"
#include "support/units.hpp"

namespace dorvik {
namespace {

using dorvik::testing::ticks;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FakeDeps;

using testing::MiB;

// Running byte totals as the facility reports them, not rates. The sampler derives rates from the
// difference between two of these.
struct Counter {
  std::string name;
  std::uint64_t recv;
  std::uint64_t sent;
};

class NetworkProbeTest : public ::testing::Test {
 protected:
  // Replaces the whole list the facility reports, so an interface left out of a later call is gone
  // from that sample.
  void counters(const std::vector<Counter>& list) {
    std::vector<sysinfo::NetIOCounters> stats;
    for (const auto& c : list) {
      sysinfo::NetIOCounters n;
      n.name = c.name;
      n.bytesRecv = c.recv;
      n.bytesSent = c.sent;
      stats.push_back(n);
    }
    f.sys.netIO = success(stats);
  }
  // The sample time is passed in as an offset from the start and the fake clock stays put, which
  // lets a test repeat a moment or step backwards.
  Result<std::vector<NetworkStatus>> sampleAt(Duration sinceStart) { return sampler.collect(deps, start + sinceStart); }
  static std::vector<std::string> names(const std::vector<NetworkStatus>& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n.Name);
    return out;
  }

  // Declaration order matters: deps and start are both initialised from f.
  FakeDeps f;
  Deps deps = f.deps();
  NetworkSampler sampler;
  TimePoint start = f.clock.now();
};

TEST_F(NetworkProbeTest, FirstSampleRecordsEveryInterfaceAndReportsNothing) {
  counters({{"en0", 10 * MiB, 5 * MiB}, {"lo0", 99 * MiB, 99 * MiB}});
  auto r = sampleAt(seconds(0));
  ASSERT_TRUE(r.ok());
  // A rate needs two samples, so the first only stores a baseline. Loopback is stored as well,
  // because noise is filtered from the report and not from the stored counters.
  EXPECT_TRUE(r.value.empty());
  EXPECT_EQ(ticks(sampler.lastNetAt), ticks(start));
  ASSERT_EQ(sampler.prevNet.size(), 2u);
  EXPECT_EQ(sampler.prevNet.at("lo0").bytesRecv, 99 * MiB);
}

TEST_F(NetworkProbeTest, RatesAreMBPerSecondOverTheElapsedTime) {
  counters({{"en0", 10 * MiB, 5 * MiB}});
  sampleAt(seconds(0));
  counters({{"en0", 13 * MiB, 6 * MiB}});
  auto r = sampleAt(milliseconds(2000));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0].Name, "en0");
  // (13 - 10) MiB over 2 seconds is 1.5, and (6 - 5) over 2 is 0.5. Dividing by the real interval
  // keeps rates right when cycles are uneven.
  EXPECT_DOUBLE_EQ(r.value[0].RxRateMBs, 1.5);
  EXPECT_DOUBLE_EQ(r.value[0].TxRateMBs, 0.5);
  EXPECT_EQ(r.value[0].IP, "");  // the facility could not list interfaces
}

TEST_F(NetworkProbeTest, NewInterfaceAppearsFromTheSampleAfterNext) {
  counters({{"en0", 0, 0}});
  sampleAt(seconds(0));
  counters({{"en0", MiB, 0}, {"en5", 50 * MiB, 0}});
  // en5 has no earlier counter yet. Treating the missing one as 0 would show its lifetime total of
  // 50 MiB as one second of traffic.
  EXPECT_EQ(names(sampleAt(seconds(1)).value), (std::vector<std::string>{"en0"}));
  counters({{"en0", 2 * MiB, 0}, {"en5", 52 * MiB, 0}});
  // Now 52 - 50 gives en5 a rate of 2 against 1 for en0, and the busier interface comes first.
  EXPECT_EQ(names(sampleAt(seconds(2)).value), (std::vector<std::string>{"en5", "en0"}));
}

TEST_F(NetworkProbeTest, CounterThatWentDownGivesZeroForThatDirectionOnly) {
  counters({{"en0", 100 * MiB, 10 * MiB}, {"en1", UINT64_MAX, 0}});
  sampleAt(seconds(0));
  // Plain unsigned subtraction would turn the reset of en0 into an enormous rate, and the wrap of
  // en1 into 4 bytes. Both receive rates are reported as 0, while the send counters, which rose,
  // still count.
  counters({{"en0", 2 * MiB, 14 * MiB}, {"en1", 3, 2 * MiB}});  // reset; wrapped
  auto r = sampleAt(seconds(1));
  ASSERT_EQ(r.value.size(), 2u);
  for (const auto& n : r.value) {
    EXPECT_EQ(n.RxRateMBs, 0) << n.Name;
    EXPECT_GT(n.TxRateMBs, 0) << n.Name;
  }
  // The lower counter is the new baseline.
  counters({{"en0", 3 * MiB, 14 * MiB}, {"en1", 3, 2 * MiB}});
  auto next = sampleAt(seconds(2));
  ASSERT_EQ(next.value.size(), 2u);
  EXPECT_EQ(next.value[0].Name, "en0");
  // 3 - 2 = 1 MiB in one second, measured from the value after the reset and not from the old 100.
  EXPECT_DOUBLE_EQ(next.value[0].RxRateMBs, 1.0);
}

TEST_F(NetworkProbeTest, KeepsTheThreeBusiestByReceivePlusSend) {
  counters({{"en0", 0, 0}, {"en1", 0, 0}, {"en2", 0, 0}, {"en3", 0, 0}, {"en4", 0, 0}});
  sampleAt(seconds(0));
  // Receive plus send comes to 2, 5, 1, 4 and 3 for en0 to en4, so en1, en3 and en4 remain, in
  // that order. Ranking by receive alone would have lost en4.
  counters({{"en0", 1 * MiB, 1 * MiB},
            {"en1", 5 * MiB, 0},
            {"en2", 0, 1 * MiB},
            {"en3", 2 * MiB, 2 * MiB},
            {"en4", 0, 3 * MiB}});
  auto r = sampleAt(seconds(1));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(names(r.value), (std::vector<std::string>{"en1", "en3", "en4"}));
}

TEST_F(NetworkProbeTest, NoiseInterfacesNeverAppearButStayInPrevNet) {
  const char* noisy[] = {"AWDL0", "utun3", "llw0", "bridge0", "gif0", "stf0", "xhc20", "anpi1", "ap1", "lo0"};
  std::vector<Counter> before{{"en0", 0, 0}, {"en5", 0, 0}};
  std::vector<Counter> after{{"en0", MiB, 0}, {"en5", MiB, 0}};
  for (const char* n : noisy) {
    before.push_back({n, 0, 0});
    // At 200 MiB each, these would fill all the places in the report if the filter ran after the
    // ranking.
    after.push_back({n, 100 * MiB, 100 * MiB});
  }
  counters(before);
  sampleAt(seconds(0));
  counters(after);
  auto r = sampleAt(seconds(1));
  std::vector<std::string> got = names(r.value);
  // en0 and en5 have equal rates, so the names are sorted first to keep the check independent of
  // how ties are ordered.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"en0", "en5"}));
  // Ten noisy names plus en0 and en5.
  EXPECT_EQ(sampler.prevNet.size(), 12u);
  EXPECT_EQ(sampler.prevNet.at("utun3").bytesSent, 100 * MiB);
}

TEST_F(NetworkProbeTest, CounterErrorIsReturnedAndTheSampleKept) {
  counters({{"en0", 0, 0}});
  sampleAt(seconds(0));
  f.sys.netIO = failure<std::vector<sysinfo::NetIOCounters>>(Error("sysctl iflist2: bad address"));
  auto failed = sampleAt(seconds(1));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.err->text(), "sysctl iflist2: bad address");
  EXPECT_EQ(failed.err->cause, nullptr);  // not wrapped
  EXPECT_TRUE(failed.value.empty());
  // Neither the time nor the counters move on a failure, so the next good sample covers the whole
  // gap.
  EXPECT_EQ(ticks(sampler.lastNetAt), ticks(start));

  counters({{"en0", 4 * MiB, 0}});
  // 4 MiB over the 4 seconds since the last good sample is 1.0. Had the failed attempt moved the
  // time to second 1, the same bytes would be spread over only 3 seconds.
  EXPECT_DOUBLE_EQ(sampleAt(seconds(4)).value.at(0).RxRateMBs, 1.0);
}

TEST_F(NetworkProbeTest, NonAdvancingClockCountsAsOneSecond) {
  counters({{"en0", 0, 0}});
  sampleAt(seconds(3));
  counters({{"en0", 7 * MiB, 0}});
  // With no time elapsed, the division would be by zero, so one second is assumed and 7 MiB reads
  // as 7.0.
  EXPECT_DOUBLE_EQ(sampleAt(seconds(3)).value.at(0).RxRateMBs, 7.0);
  counters({{"en0", 8 * MiB, 0}});
  // Here the time is two seconds earlier than the last sample, and the same rule avoids a negative
  // rate: (8 - 7) MiB over one second.
  EXPECT_DOUBLE_EQ(sampleAt(seconds(1)).value.at(0).RxRateMBs, 1.0);
}

TEST_F(NetworkProbeTest, EachInterfaceGetsItsAddress) {
  f.sys.ifaces = success(std::vector<sysinfo::InterfaceAddrs>{
      {"en0", {"fe80::1%en0/64", "192.168.1.20/24"}},
      {"lo0", {"127.0.0.1/8", "::1/128"}},
  });
  counters({{"en0", 0, 0}, {"en7", 0, 0}});
  sampleAt(seconds(0));
  counters({{"en0", MiB, 0}, {"en7", 0, 0}});
  auto r = sampleAt(seconds(1));
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].Name, "en0");
  EXPECT_EQ(r.value[0].IP, "192.168.1.20");
  // en7 is idle and has no address, yet it is still listed, with an empty IP.
  EXPECT_EQ(r.value[1].IP, "");
}

// Where no interface is named en0, the interface that carries the default route gives the
// card its address; the interface list keeps its own addresses either way.
TEST_F(NetworkProbeTest, DefaultRouteAddressWhereNoInterfaceIsNamedEn0) {
  struct Case {
    const char* name;
    std::vector<sysinfo::InterfaceAddrs> ifaces;
    std::optional<sysinfo::DefaultRoutes> routes;  // nullopt: the facility has none
    const char* want;
  };
  // docker0 also has a dotted address and comes before wlp3s0, so taking the first usable address
  // instead of following the route would give the wrong answer.
  const std::vector<sysinfo::InterfaceAddrs> laptop{
      {"lo", {"127.0.0.1/8", "::1/128"}},
      {"docker0", {"172.17.0.1/16"}},
      {"wlp3s0", {"fe80::5%wlp3s0/64", "192.168.1.20/24", "2001:db8::20/64"}},
  };
  // The IPv4 route's interface is tried first, then the IPv6 route's, and a link-local fe80
  // address does not count. The last case shows that the mere presence of en0 turns the fallback
  // off, even when en0 has no address and a route names another interface.
  const Case cases[] = {
      {"IPv4 default route", laptop, sysinfo::DefaultRoutes{"wlp3s0", "wlp3s0"}, "192.168.1.20"},
      {"IPv6 default route only: its global address",
       {{"wlp3s0", {"fe80::5%wlp3s0/64", "2001:db8::20/64"}}},
       sysinfo::DefaultRoutes{"", "wlp3s0"},
       "2001:db8::20"},
      {"IPv4 route's interface without an IPv4 address: the IPv6 route's",
       {{"wwan0", {}}, {"wlp3s0", {"2001:db8::20/64"}}},
       sysinfo::DefaultRoutes{"wwan0", "wlp3s0"},
       "2001:db8::20"},
      {"link-local only is no address", {{"wlp3s0", {"fe80::5%wlp3s0/64"}}}, sysinfo::DefaultRoutes{"", "wlp3s0"}, ""},
      {"no default route", laptop, sysinfo::DefaultRoutes{}, ""},
      {"no route table", laptop, std::nullopt, ""},
      {"an en0 anywhere keeps the Mac's rule",
       {{"en0", {}}, {"wlp3s0", {"192.168.1.20/24"}}},
       sysinfo::DefaultRoutes{"wlp3s0", ""},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeps fake;
    Deps deps = fake.deps();
    NetworkSampler coll;
    fake.sys.ifaces = success(c.ifaces);
    // Without a scripted table the fake's route query fails, which must end in an empty address
    // just as an empty table does.
    if (c.routes) fake.sys.routes = success(*c.routes);
    std::vector<sysinfo::NetIOCounters> stats;
    // Each interface gets zero counters because only interfaces with counters in both samples can
    // appear in the list checked below.
    for (const auto& i : c.ifaces) stats.push_back(sysinfo::NetIOCounters{i.name, 0, 0, 0, 0});
    fake.sys.netIO = success(stats);
    coll.collect(deps, start);
    auto r = coll.collect(deps, start + seconds(1));
    EXPECT_EQ(coll.defaultRouteIP, c.want);
    // The list is untouched: an IPv6 address never lands in an entry's IPv4 field.
    for (const auto& n : r.value) {
      if (n.Name != "wlp3s0") continue;
      const bool hasIPv4 = std::any_of(c.ifaces.begin(), c.ifaces.end(), [](const auto& i) {
        return i.name == "wlp3s0" &&
               std::any_of(i.addrs.begin(), i.addrs.end(), [](const std::string& a) { return a == "192.168.1.20/24"; });
      });
      EXPECT_EQ(n.IP, hasIPv4 ? "192.168.1.20" : "");
    }
  }
}

TEST(GetInterfaceIPs, FirstNonLoopbackAddressWithADot) {
  FakeDeps f;
  f.sys.ifaces = success(std::vector<sysinfo::InterfaceAddrs>{
      {"en0", {"fe80::1%en0/64", "192.168.1.20/24", "10.0.0.9/8"}},
      {"lo0", {"127.0.0.1/8", "::1/128"}},
      {"en1", {"10.1.2.3"}},                       // no prefix length
      {"en2", {}},
      {"en3", {"::ffff:1.2.3.4/96"}},              // a dot is the whole IPv4 test
      {"en4", {"/24", "127.1.1.1/8", "1.2/x/y"}},  // malformed texts survive
      {"en1", {"10.9.9.9/16"}},                    // a later duplicate name wins
  });
  Deps deps = f.deps();
  auto ips = getInterfaceIPs(deps);
  EXPECT_EQ(ips, (std::map<std::string, std::string>{
                     {"en0", "192.168.1.20"}, {"en1", "10.9.9.9"}, {"en3", "::ffff:1.2.3.4"}, {"en4", "1.2"}}));
}

TEST(GetInterfaceIPs, FailureGivesAnEmptyMap) {
  FakeDeps f;
  Deps deps = f.deps();
  // No interface list is scripted, so the query fails. Callers see only missing addresses, which
  // is why rates can still be reported without them.
  EXPECT_TRUE(getInterfaceIPs(deps).empty());
}

TEST(IsNoiseInterface, PrefixTestOnTheLowerCasedName) {
  struct Case {
    const char* name;
    bool noise;
  };
  // Only the start of the name is tested, so "apple" matches through "ap" and "local" through
  // "lo". A name shorter than the prefix, such as "l" or the empty one, is not noise, and bytes
  // outside ASCII must pass through the lower-casing without trouble.
  const Case cases[] = {
      {"lo0", true},   {"LO0", true},       {"awdl0", true},     {"AWDL0", true},       {"utun3", true},
      {"llw0", true},  {"Bridge100", true}, {"gif0", true},      {"stf0", true},        {"xhc20", true},
      {"anpi1", true}, {"ap1", true},       {"apple", true},     {"local", true},       {"lo", true},
      {"en0", false},  {"en5", false},      {"eth0", false},     {"wlan0", false},      {"", false},
      {"l", false},    {"a", false},        {"\xff\xfe", false}, {"en0\x1b[2J", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNoiseInterface(c.name), c.noise) << c.name;
}

}  // namespace
}  // namespace dorvik
