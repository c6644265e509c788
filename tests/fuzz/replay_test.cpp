// Replays every seed of fuzz/corpus and every kept finding of fuzz/regressions through its
// fuzz entry point, under whatever sanitizers the unit suite is built with. An entry point
// aborts on a broken promise, which fails the test program.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../../fuzz/targets.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kFuzzDir = fs::path(DORVIK_FIXTURES) / ".." / ".." / "fuzz";

// The file being replayed, named on standard error should it crash the program.
char currentInput[1024] = "";

extern "C" void reportInput(int sig) {
  const char prefix[] = "\nreplaying fuzz input: ";
  (void)!::write(2, prefix, sizeof prefix - 1);
  (void)!::write(2, currentInput, std::strlen(currentInput));
  (void)!::write(2, "\n", 1);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int replay(const dorvik::fuzz::Target& target, const std::vector<fs::path>& files) {
  std::signal(SIGABRT, reportInput);
  std::signal(SIGSEGV, reportInput);
  int n = 0;
  for (const fs::path& file : files) {
    std::snprintf(currentInput, sizeof currentInput, "%s", file.string().c_str());
    const std::string bytes = readAll(file);
    // Copied to a block of its own size, as libFuzzer hands inputs over.
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    EXPECT_EQ(target.run(data.empty() ? nullptr : data.data(), data.size()), 0) << file;
    ++n;
  }
  std::signal(SIGABRT, SIG_DFL);
  std::signal(SIGSEGV, SIG_DFL);
  return n;
}

std::vector<std::string> targetNames() {
  std::vector<std::string> names;
  for (const auto& t : dorvik::fuzz::allTargets()) names.emplace_back(t.name);
  return names;
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, SeedsAndRegressionsPass) {
  const dorvik::fuzz::Target* target = dorvik::fuzz::findTarget(GetParam());
  ASSERT_NE(target, nullptr);
  // Every target starts from seeds, so a broken seed folder cannot go unnoticed.
  EXPECT_GT(replay(*target, filesIn(kFuzzDir / "corpus" / GetParam())), 0) << "no seeds for " << GetParam();
  replay(*target, filesIn(kFuzzDir / "regressions" / GetParam()));
}

INSTANTIATE_TEST_SUITE_P(AllTargets, FuzzReplay, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(FuzzReplayFolders, EveryFolderNamesATarget) {
  for (const char* kind : {"corpus", "regressions"}) {
    std::error_code ec;
    if (!fs::is_directory(kFuzzDir / kind, ec)) continue;
    for (const auto& entry : fs::directory_iterator(kFuzzDir / kind)) {
      EXPECT_NE(dorvik::fuzz::findTarget(entry.path().filename().string()), nullptr)
          << kind << "/" << entry.path().filename().string() << " belongs to no fuzz target";
    }
  }
}

TEST(FuzzReplayFolders, TargetNamesAreUnique) {
  std::set<std::string_view> seen;
  for (const auto& t : dorvik::fuzz::allTargets()) EXPECT_TRUE(seen.insert(t.name).second) << t.name;
}

}  // namespace
