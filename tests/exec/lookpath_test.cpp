// Resolving a program name against PATH.
#include "platform/exec/lookpath.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "exec_test_util.hpp"
#include "platform/exec/runner.hpp"

namespace dorvik::exec {
namespace {

using dorvik::testing::ScratchDir;

// Runs the body with the working directory and PATH changed, and restores both.
class CwdAndPath {
 public:
  // A null `path` unsets PATH. The member `path_` is set up before this body runs, so PATH has
  // already changed when the directory does.
  CwdAndPath(const std::string& dir, const char* path) : path_(path ? std::optional<std::string>(path) : std::nullopt) {
    char buf[4096];
    // If this fails, `oldCwd_` stays empty and the destructor leaves the working directory alone.
    if (::getcwd(buf, sizeof buf)) oldCwd_ = buf;
    if (::chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
  }
  // The directory goes back first, then PATH, when `path_` is destroyed after this body. Declare
  // the ScratchDir before this object, so that the process has left the directory by the time it
  // is removed.
  ~CwdAndPath() {
    if (!oldCwd_.empty() && ::chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }

 private:
  std::string oldCwd_;
  dorvik::testing::ScopedPath path_;
};

TEST(FindExecutable, SearchesAbsoluteEntriesInOrder) {
  ScratchDir first, second;
  second.script("tool", "echo second");
  std::string inFirst = first.script("tool", "echo first");
  first.script("plain", "echo not executable", 0644);
  ::mkdir(first.file("adir").c_str(), 0755);
  // The first entry holds a directory of this name, and directories carry execute bits too, so a
  // check of the mode alone would stop there. The search has to go on to the second entry.
  std::string inSecond = second.script("adir", "echo a dir elsewhere");

  std::string path = first.path() + ":" + second.path();
  EXPECT_EQ(findExecutable("tool", path), inFirst);
  // The order is swapped, so the other script wins, and the entry's trailing slash must not show
  // up as a double slash in the result.
  EXPECT_EQ(findExecutable("tool", second.path() + "/:" + first.path()), second.file("tool"));
  EXPECT_EQ(findExecutable("plain", path), std::nullopt) << "not executable";
  EXPECT_EQ(findExecutable("adir", path), inSecond) << "a directory is not a match";
  EXPECT_EQ(findExecutable("missing", path), std::nullopt);
  EXPECT_EQ(findExecutable("", path), std::nullopt);
  EXPECT_EQ(findExecutable("tool", ""), std::nullopt);
  // The explicit length keeps the zero byte inside the name; built from the literal alone, the
  // string would end at "to".
  EXPECT_EQ(findExecutable(std::string("to\0ol", 5), path), std::nullopt);
}

TEST(FindExecutable, NameWithSlashIsUsedAsGiven) {
  ScratchDir dir;
  std::string tool = dir.script("tool", "echo hi");
  // The empty search path shows that PATH plays no part once the name has a slash.
  EXPECT_EQ(findExecutable(tool, ""), tool);
  EXPECT_EQ(findExecutable(dir.file("nothing"), "/usr/bin:/bin"), std::nullopt);
}

TEST(FindExecutable, NeverPicksAProgramFromTheCurrentDirectory) {
  ScratchDir dir;
  dir.script("dorvik-cwd-tool", "echo from cwd");
  ::mkdir(dir.file("bin").c_str(), 0755);
  dir.script("bin/dorvik-rel-tool", "echo from relative entry");
  // This splits into an empty entry, ".", "bin", another empty one and "./". Each would lead to
  // the current directory or below it, where both scripts are waiting.
  CwdAndPath env(dir.path(), ":.:bin::./");

  EXPECT_EQ(findExecutable("dorvik-cwd-tool", ":.:bin::./"), std::nullopt);
  EXPECT_EQ(findExecutable("dorvik-rel-tool", ":.:bin::./"), std::nullopt);
  EXPECT_FALSE(systemRunner().commandExists("dorvik-cwd-tool"));
  CmdOutput r = systemRunner().runCmd(Context::withTimeout(std::chrono::seconds(5)), "dorvik-cwd-tool", {});
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->text(), "exec: \"dorvik-cwd-tool\": executable file not found in $PATH");
}

TEST(FindExecutable, UnsetPathFindsNothing) {
  ScratchDir dir;
  CwdAndPath env(dir.path(), nullptr);
  // execvp may fall back to a default path when PATH is unset; this lookup must not.
  EXPECT_EQ(findOnPath("sh"), std::nullopt);
  EXPECT_FALSE(systemRunner().commandExists("sh"));
}

}  // namespace
}  // namespace dorvik::exec
