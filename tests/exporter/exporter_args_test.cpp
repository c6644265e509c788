// The exporter's command line.
#include "exporter/exporter_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik::serve {
namespace {

using Action = ExporterArgs::Action;

TEST(ExporterArgs, Accepted) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string listen;
  };
  const Case cases[] = {
      {{}, Action::Serve, "127.0.0.1:9741"},
      {{"--listen", ":9100"}, Action::Serve, "0.0.0.0:9100"},
      {{"--listen=[::1]:9200"}, Action::Serve, "[::1]:9200"},
      {{"--listen", "127.0.0.1:1", "--listen", "127.0.0.1:2"}, Action::Serve, "127.0.0.1:2"},
      {{"--help"}, Action::Help, "127.0.0.1:9741"},
      {{"-h", "--listen", ":80"}, Action::Help, "0.0.0.0:80"},
      {{"--version"}, Action::Version, "127.0.0.1:9741"},
      {{"--version", "--help"}, Action::Help, "127.0.0.1:9741"},
  };
  for (const Case& c : cases) {
    const Result<ExporterArgs> got = parseExporterArgs(c.args);
    ASSERT_TRUE(got.ok()) << ::testing::PrintToString(c.args) << ": " << got.err->text();
    EXPECT_EQ(got.value.action, c.action) << ::testing::PrintToString(c.args);
    EXPECT_EQ(formatListenAddress(got.value.listen), c.listen) << ::testing::PrintToString(c.args);
  }
}

TEST(ExporterArgs, CollectorsSwitchOffAndOnTheLastOfEachWinning) {
  struct Case {
    std::vector<std::string> args;
    bool processes, bluetooth, gpu;
  };
  const Case cases[] = {
      {{}, true, true, true},
      {{"--no-collector.processes"}, false, true, true},
      {{"--no-collector.bluetooth", "--no-collector.gpu"}, true, false, false},
      {{"--no-collector.processes", "--collector.processes"}, true, true, true},
      {{"--collector.gpu", "--no-collector.gpu", "--listen", ":9100"}, true, true, false},
  };
  for (const Case& c : cases) {
    const Result<ExporterArgs> got = parseExporterArgs(c.args);
    ASSERT_TRUE(got.ok()) << ::testing::PrintToString(c.args) << ": " << got.err->text();
    EXPECT_EQ(got.value.collectors.processes, c.processes) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.value.collectors.bluetooth, c.bluetooth) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.value.collectors.gpu, c.gpu) << ::testing::PrintToString(c.args);
  }
}

TEST(ExporterArgs, Refused) {
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  const Case cases[] = {
      {{"--listen"}, "needs an address"},
      {{"--listen", "nonsense"}, "bad listen address"},
      {{"--listen="}, "bad listen address"},
      {{"--port", "9100"}, "unknown argument \"--port\""},
      {{"--no-collector.cpu"}, "unknown collector \"cpu\" (the collectors are processes, bluetooth and gpu)"},
      {{"--collector."}, "unknown collector \"\""},
      {{"--collector.processes=false"}, "unknown collector \"processes=false\""},
      {{"metrics"}, "unknown argument"},
      // An argument that is not understood is an error even beside --help.
      {{"--help", "--verbose"}, "unknown argument \"--verbose\""},
  };
  for (const Case& c : cases) {
    const Result<ExporterArgs> got = parseExporterArgs(c.args);
    ASSERT_FALSE(got.ok()) << ::testing::PrintToString(c.args);
    EXPECT_NE(got.err->text().find(c.why), std::string::npos) << got.err->text();
    EXPECT_EQ(got.err->text().find('\n'), std::string::npos) << got.err->text();
  }
}

TEST(ExporterArgs, WebConfigAndTimeoutOffset) {
  const Result<ExporterArgs> defaults = parseExporterArgs({});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults.value.webConfigFile, "");
  EXPECT_EQ(defaults.value.timeoutOffset, std::chrono::milliseconds(500));
  const Result<ExporterArgs> got =
      parseExporterArgs({"--web.config.file", "web.yml", "--timeout-offset=1.25", "--web.config.file=/etc/w.yml"});
  ASSERT_TRUE(got.ok()) << got.err->text();
  EXPECT_EQ(got.value.webConfigFile, "/etc/w.yml");
  EXPECT_EQ(got.value.timeoutOffset, std::chrono::milliseconds(1250));
  EXPECT_EQ(parseExporterArgs({"--timeout-offset", "0"}).value.timeoutOffset, std::chrono::milliseconds(0));
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--web.config.file"},
                                                                                   {"--web.config.file="},
                                                                                   {"--timeout-offset"},
                                                                                   {"--timeout-offset", "-1"},
                                                                                   {"--timeout-offset", "61"},
                                                                                   {"--timeout-offset", "nan"},
                                                                                   {"--timeout-offset=0.5s"}}) {
    const Result<ExporterArgs> refused = parseExporterArgs(bad);
    EXPECT_FALSE(refused.ok()) << ::testing::PrintToString(bad);
  }
}

TEST(ExporterArgs, UsageNamesTheDefaultAddress) {
  EXPECT_NE(exporterUsage().find(formatListenAddress(defaultListenAddress())), std::string::npos);
  EXPECT_EQ(exporterUsage().back(), '\n');
}

}  // namespace
}  // namespace dorvik::serve
