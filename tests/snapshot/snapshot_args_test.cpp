// dorvik-snapshot's command line: the format flag in both spellings, and one line for every
// mistake.
#include "snapshot/snapshot_args.hpp"

#include <gtest/gtest.h>

namespace dorvik {
namespace {

TEST(SnapshotArgs, TheFormatFlag) {
  struct Case {
    std::vector<std::string_view> args;
    SnapshotFormat format;
  };
  const std::vector<Case> cases = {
      {{}, SnapshotFormat::json},
      {{"--format", "json"}, SnapshotFormat::json},
      {{"--format", "prometheus"}, SnapshotFormat::prometheus},
      {{"--format=prometheus"}, SnapshotFormat::prometheus},
      {{"--format=json"}, SnapshotFormat::json},
  };
  for (const Case& c : cases) {
    const Result<SnapshotArgs> r = parseSnapshotArgs(c.args);
    ASSERT_TRUE(r.ok()) << r.err->text();
    EXPECT_EQ(r.value.format, c.format);
  }
}

// As the exporter's: --help and --version win over the snapshot, --help over --version.
TEST(SnapshotArgs, HelpAndVersion) {
  using Action = SnapshotArgs::Action;
  const std::vector<std::pair<std::vector<std::string_view>, Action>> cases = {
      {{}, Action::Snapshot},
      {{"--format", "prometheus"}, Action::Snapshot},
      {{"--help"}, Action::Help},
      {{"-h"}, Action::Help},
      {{"--version"}, Action::Version},
      {{"--format=json", "--version"}, Action::Version},
      {{"--version", "--help"}, Action::Help},
  };
  for (const auto& [args, action] : cases) {
    const Result<SnapshotArgs> r = parseSnapshotArgs(args);
    ASSERT_TRUE(r.ok()) << r.err->text();
    EXPECT_EQ(r.value.action, action) << (args.empty() ? "" : args.front());
  }
  const std::string usage = snapshotUsage();
  EXPECT_EQ(usage.rfind(std::string(kSnapshotUsage) + "\n", 0), 0u);
  EXPECT_NE(usage.find("--format json|prometheus"), std::string::npos);
  EXPECT_EQ(usage.back(), '\n');
}

TEST(SnapshotArgs, MistakesGiveOneLineNamingTheFault) {
  const std::string_view kLong = "--format-and-a-great-deal-more-than-anyone-would-type-on-a-command-line-at-all";
  const std::string usage = " (usage: dorvik-snapshot [--format json|prometheus] [--help] [--version])";
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"--halp"}, "unknown argument \"--halp\"" + usage},
      {{"--help", "--verbose"}, "unknown argument \"--verbose\"" + usage},  // a mistake beats --help
      {{"--version", "--format", "xml"}, "unknown format \"xml\"" + usage},
      {{"json"}, "unknown argument \"json\"" + usage},
      {{""}, "unknown argument \"\"" + usage},
      {{"--format"}, "--format needs a value" + usage},
      {{"--format", "xml"}, "unknown format \"xml\"" + usage},
      {{"--format="}, "unknown format \"\"" + usage},
      {{"--format", "Prometheus"}, "unknown format \"Prometheus\"" + usage},
      {{"--format", "json", "--format", "json"}, "--format given more than once" + usage},
      {{"--format=json", "extra"}, "unknown argument \"extra\"" + usage},
      // What is echoed cannot move the terminal's cursor, and a huge argument is cut.
      {{"\x1b[2J\n\xff"}, "unknown argument \"?[2J??\"" + usage},
      {{kLong}, "unknown argument \"" + std::string(kLong.substr(0, 64)) + "...\"" + usage},
  };
  for (const auto& [args, text] : cases) {
    const Result<SnapshotArgs> r = parseSnapshotArgs(args);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.err->text(), text);
    EXPECT_EQ(r.err->text().find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace dorvik
