// Program on a pseudo-terminal: raw mode, keys, window size, the screen, and the terminal
// put back afterwards, also when a signal or a crash ends the run.
#include "platform/tui/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "loop_fakes.hpp"
#include "platform/tui/terminal.hpp"

namespace dorvik::tui {
namespace {

using namespace std::chrono_literals;
using testing::Ping;
using testing::ScriptModel;
using Seen = std::vector<std::string>;

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name == nullptr) return;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }

  void resize(int width, int height) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(width);
    ws.ws_row = static_cast<unsigned short>(height);
    ::ioctl(slave_, TIOCSWINSZ, &ws);
  }
  void type(const std::string& keys) { ASSERT_FALSE(writeAll(master_, keys).has_value()); }

  // Reads what the program wrote until `needle` shows up after `from` or 5 s have passed.
  bool readUntil(const std::string& needle, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (output_.find(needle, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string output_;
};

termios settingsOf(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  return t;
}

void expectSameSettings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
}

ProgramOptions onPty(const Pty& pty) {
  ProgramOptions options;
  options.inputFd = pty.slave();
  options.outputFd = pty.slave();
  return options;
}

// A model that shows `view` and quits on `quitKey`.
std::unique_ptr<ScriptModel> quittingOn(std::string quitKey, std::string view = "Loading...") {
  auto model = std::make_unique<ScriptModel>();
  model->view = std::move(view);
  model->onUpdate = [quitKey](const Msg& msg) {
    const auto* key = msg.as<KeyMsg>();
    return key && key->name == quitKey ? quit() : none();
  };
  return model;
}

TEST(Program, WithoutATerminalTheRunFailsWithTheReason) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";

  ProgramOptions pipedInput = onPty(pty);
  pipedInput.inputFd = fds[0];
  Program a(quittingOn("q"), pipedInput);
  MaybeError err = a.Run();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "descriptor " + std::to_string(fds[0]) + " is not a terminal");

  ProgramOptions pipedOutput = onPty(pty);
  pipedOutput.outputFd = fds[1];
  Program b(quittingOn("q"), pipedOutput);
  err = b.Run();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "descriptor " + std::to_string(fds[1]) + " is not a terminal");
  EXPECT_TRUE(pty.output().empty());
  ::close(fds[0]);
  ::close(fds[1]);
}

struct QuitCase {
  std::string typed;
  std::string name;
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class ProgramQuits : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ProgramQuits, OnItsKeyAfterOthersAndRestoresTheTerminal) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  pty.resize(100, 40);
  const termios before = settingsOf(pty.slave());

  auto owned = quittingOn(GetParam().name);
  ScriptModel* model = owned.get();
  Program program(std::move(owned), onPty(pty));
  MaybeError result = Error("not run");
  termios during{};
  std::thread runner([&] { result = program.Run(); });

  ASSERT_TRUE(pty.readUntil("Loading...")) << pty.output();
  during = settingsOf(pty.slave());
  // Keys that look like the quit keys but are not: Shift+q, Alt+q, an arrow.
  pty.type("Q");
  pty.type("\x1bq");
  pty.type("\x1b[A");
  pty.type(GetParam().typed);
  const bool ended = pty.readUntil("\x1b[?1049l");
  runner.join();
  ASSERT_TRUE(ended) << pty.output();

  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(model->received,
            (Seen{"size:100x40", "key:Q", "key:alt+q", "key:up", "key:" + GetParam().name}));
  // Raw mode while running: no echo, no line editing, Control-C is a byte.
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
  expectSameSettings(settingsOf(pty.slave()), before);

  const std::string& out = pty.output();
  EXPECT_EQ(out.rfind("\x1b[?1049h\x1b[?25l", 0), 0u) << out;
  const std::string frame = "\x1b[1;1HLoading...\x1b[K";
  const std::size_t at = out.find(frame);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("Loading...", at + frame.size()), std::string::npos) << "drawn twice: " << ::testing::PrintToString(out);
  const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l";
  ASSERT_GE(out.size(), leave.size());
  EXPECT_EQ(out.substr(out.size() - leave.size()), leave);
}

INSTANTIATE_TEST_SUITE_P(QuitKeys, ProgramQuits,
                         ::testing::Values(QuitCase{"q", "q"}, QuitCase{"\x1b", "esc"},
                                           QuitCase{"\x03", "ctrl+c"}),
                         [](const auto& info) {
                           return info.param.name == "ctrl+c" ? std::string("ctrl_c")
                                                              : info.param.name;
                         });

TEST(Program, AResizeDeliversTheNewSizeAndRepaints) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  pty.resize(100, 40);
  auto owned = quittingOn("q", "0123456789");
  ScriptModel* model = owned.get();
  Program program(std::move(owned), onPty(pty));
  std::thread runner([&] { (void)program.Run(); });

  ASSERT_TRUE(pty.readUntil("0123456789"));
  const std::size_t mark = pty.output().size();
  pty.resize(6, 10);
  ::kill(::getpid(), SIGWINCH);
  const bool repainted = pty.readUntil("\x1b[H\x1b[2J\x1b[1;1H012345", mark);
  pty.type("q");
  runner.join();
  ASSERT_TRUE(repainted) << pty.output();
  EXPECT_EQ(model->received, (Seen{"size:100x40", "size:6x10", "key:q"}));
}

TEST(Program, OneRunAtATime) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  Program first(quittingOn("q"), onPty(pty));
  std::thread runner([&] { (void)first.Run(); });
  ASSERT_TRUE(pty.readUntil("Loading..."));
  Program second(quittingOn("q"), onPty(pty));
  MaybeError err = second.Run();
  pty.type("q");
  runner.join();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "a terminal program is running already");
}

// A signal or a crash kills the process, so these run in a forked child; the pty stays with
// the parent, which looks at what the child left behind.
class ProgramDies : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
    before = settingsOf(pty.slave());
  }
  void expectRestored() {
    ASSERT_TRUE(pty.readUntil("\x1b[?1049l")) << pty.output();
    EXPECT_EQ(pty.output().rfind("\x1b[?1049h", 0), 0u);
    EXPECT_NE(pty.output().find("Loading..."), std::string::npos);
    expectSameSettings(settingsOf(pty.slave()), before);
  }

  Pty pty;
  termios before{};
};

void runUntilKilled(const Pty& pty, std::function<Cmd(const Msg&)> onUpdate) {
  auto model = std::make_unique<ScriptModel>();
  model->view = "Loading...";
  model->onInit = [] { return testing::pingAfter(20ms, "go"); };
  model->onUpdate = std::move(onUpdate);
  ProgramOptions options = onPty(pty);
  options.beforeSignalExit = [] {
    const char note[] = "stopping children\n";
    (void)!::write(STDERR_FILENO, note, sizeof note - 1);
  };
  Program program(std::move(model), options);
  (void)program.Run();
  std::_Exit(0);  // not reached when the signal ends the process
}

TEST_F(ProgramDies, OfATerminatingSignalAfterRestoringTheTerminal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(runUntilKilled(pty,
                               [sig](const Msg& msg) {
                                 if (msg.is<Ping>()) ::kill(::getpid(), sig);
                                 return none();
                               }),
                ::testing::KilledBySignal(sig), "stopping children");
    expectRestored();
  }
}

TEST_F(ProgramDies, OfACrashAfterRestoringTheTerminal) {
  EXPECT_EXIT(runUntilKilled(pty,
                             [](const Msg& msg) {
                               if (msg.is<Ping>()) std::abort();
                               return none();
                             }),
              ::testing::KilledBySignal(SIGABRT), "");
  expectRestored();
}

}  // namespace
}  // namespace dorvik::tui
