// The exporter's cycle: the snapshot's exposition, then the exporter's own families, with the
// HTTP server's request counts as they stand at the end of each cycle.
#include "exporter/exporter_cycle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/exposition_parser.hpp"
#include "support/fake_deps.hpp"

namespace dorvik::serve {
namespace {

using testing::parseExposition;

// outcome label -> value of dorvik_exporter_requests_total in `text`; empty without the family.
std::map<std::string, double> requestCounts(const std::string& text) {
  const testing::ParsedExposition parsed = parseExposition(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  std::map<std::string, double> out;
  const testing::ExpositionFamily* family = parsed.family("dorvik_exporter_requests_total");
  if (family == nullptr) return out;
  EXPECT_EQ(family->type, "counter");
  for (const testing::ExpositionSample& s : family->samples) out[s.labels.at("outcome")] = s.value;
  return out;
}

TEST(ExporterCycle, EachCycleCarriesTheRequestCountsOfItsEnd) {
  testing::FakeDeps f;  // every probe fails: the exporter's own families are there all the same
  f.sys.own = success(sysinfo::OwnProcess{0.5, 8 << 20, 200 << 20, 9, 1024, 1797810001});
  http::RequestStats stats;
  const ScrapeCoordinator::Cycle cycle = exporterCycle(NewCollector(f.deps()), "1.2.3", [&stats] { return stats; });

  const std::string first = cycle();
  EXPECT_EQ(requestCounts(first), (std::map<std::string, double>{
                                      {"served", 0}, {"busy", 0}, {"malformed", 0}, {"dropped", 0}, {"tls_failed", 0}}))
      << "every outcome is there from the start";

  stats = {7, 2, 3, 4, 1};
  const std::string second = cycle();
  EXPECT_EQ(
      requestCounts(second),
      (std::map<std::string, double>{{"served", 7}, {"busy", 2}, {"malformed", 3}, {"dropped", 4}, {"tls_failed", 1}}));
  const testing::ParsedExposition parsed = parseExposition(second);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  for (const char* family : {"dorvik_exporter_build_info", "process_resident_memory_bytes", "dorvik_health_score"}) {
    EXPECT_NE(parsed.family(family), nullptr) << family;
  }
}

}  // namespace
}  // namespace dorvik::serve
