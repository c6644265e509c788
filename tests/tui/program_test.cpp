// Program on a pseudo-terminal: raw mode, keys, window size, the screen, and the terminal
// put back afterwards, also when a signal or a crash ends the run.
#include "platform/tui/program.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>

#include "loop_fakes.hpp"
#include "platform/tui/terminal.hpp"
#include "pty.hpp"
#include "wait_methods.hpp"

namespace dorvik::tui {
namespace {

using namespace std::chrono_literals;
using testing::kTerminalWaitMethods;
using testing::methodName;
using testing::Ping;
using testing::Pty;
using testing::ScriptModel;
using Seen = std::vector<std::string>;

termios settingsOf(int fd) {
  // Zero-filled first, so the result has defined values whatever the call does.
  termios t{};
  ::tcgetattr(fd, &t);
  return t;
}

// Compares the four flag words one by one, so that a mismatch shows which of them changed.
void expectSameSettings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
}

// Input and output are the same slave descriptor, so the master end both types the keys and
// receives the screen.
ProgramOptions onPty(const Pty& pty, InputWaitMethod wait = kDefaultInputWait) {
  ProgramOptions options;
  options.inputFd = pty.slave();
  options.outputFd = pty.slave();
  options.inputWait = wait;
  return options;
}

// A model that shows `view` and quits on `quitKey`.
std::unique_ptr<ScriptModel> quittingOn(std::string quitKey, std::string view = "Loading...") {
  auto model = std::make_unique<ScriptModel>();
  model->view = std::move(view);
  // The key name is captured by value because the model outlives this call. A message that is not
  // a key gives a null pointer and so never quits.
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

  // One stream at a time is a pipe while the other stays on the pseudo-terminal, so the error must
  // name the pipe's descriptor.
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

// `typed` is the raw bytes sent to the terminal and `key` the name the model must receive for
// them; they differ for Escape and Control-C.
struct QuitCase {
  std::string typed;
  std::string key;
  std::string label;
};

class ProgramQuits : public ::testing::TestWithParam<std::tuple<QuitCase, InputWaitMethod>> {};

TEST_P(ProgramQuits, OnItsKeyAfterOthersAndRestoresTheTerminal) {
  const auto& [quitCase, method] = GetParam();
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  pty.resize(100, 40);
  const termios before = settingsOf(pty.slave());

  auto owned = quittingOn(quitCase.key);
  // The program takes ownership of the model, so a plain pointer is kept to look at it later. The
  // runner thread fills `received`, which is why it is read only after the join.
  ScriptModel* model = owned.get();
  Program program(std::move(owned), onPty(pty, method));
  // Starts as an error, so the check for success passes only if Run() returned and replaced it.
  MaybeError result = Error("not run");
  termios during{};
  std::thread runner([&] { result = program.Run(); });

  // The first frame shows that the run is under way; settings read earlier could still be the old
  // ones.
  ASSERT_TRUE(pty.readUntil("Loading...")) << pty.output();
  during = settingsOf(pty.slave());
  // Keys that look like the quit keys but are not: Shift+q, Alt+q, an arrow.
  pty.type("Q");
  pty.type("\x1bq");
  pty.type("\x1b[A");
  // The quit key comes last because a lone Escape is ambiguous: with a byte right behind it, it
  // would decode as Alt on that key.
  pty.type(quitCase.typed);
  const bool ended = pty.readUntil("\x1b[?1049l");
  // Joined before the assertion, since a failed assertion leaves the function and destroying a
  // joinable std::thread terminates the process.
  runner.join();
  ASSERT_TRUE(ended) << pty.output();

  EXPECT_FALSE(result.has_value());
  // The model records a message before deciding on it, so the quit key is in the list too. Two
  // quick Escapes still give one "key:esc": the first one quits and the second is never delivered.
  EXPECT_EQ(model->received, (Seen{"size:100x40", "key:Q", "key:alt+q", "key:up", "key:" + quitCase.key}));
  // Raw mode while running: no echo, no line editing, Control-C is a byte.
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
  expectSameSettings(settingsOf(pty.slave()), before);

  const std::string& out = pty.output();
  // rfind() from position 0 is a prefix test: the alternate screen and the hidden cursor must come
  // before anything is drawn.
  EXPECT_EQ(out.rfind("\x1b[?1049h\x1b[?25l", 0), 0u) << out;
  const std::string frame = "\x1b[1;1HLoading...\x1b[K";
  const std::size_t at = out.find(frame);
  ASSERT_NE(at, std::string::npos) << out;
  // The view stays the same through the three other keys, so its text must not turn up again after
  // the first frame.
  EXPECT_EQ(out.find("Loading...", at + frame.size()), std::string::npos)
      << "drawn twice: " << ::testing::PrintToString(out);
  // Attributes reset, cursor shown, alternate screen left, in this order and with nothing after
  // them.
  const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l";
  ASSERT_GE(out.size(), leave.size());
  EXPECT_EQ(out.substr(out.size() - leave.size()), leave);
}

INSTANTIATE_TEST_SUITE_P(QuitKeys, ProgramQuits,
                         ::testing::Combine(::testing::Values(QuitCase{"q", "q", "q"}, QuitCase{"\x1b", "esc", "esc"},
                                                              // Escape pressed twice in quick succession.
                                                              QuitCase{"\x1b\x1b", "esc", "two_escapes"},
                                                              QuitCase{"\x03", "ctrl+c", "ctrl_c"}),
                                            kTerminalWaitMethods),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // label is used instead of the typed bytes.
                           return std::get<0>(info.param).label + "_" + methodName(std::get<1>(info.param));
                         });

class ProgramWaitingWith : public ::testing::TestWithParam<InputWaitMethod> {};

TEST_P(ProgramWaitingWith, AResizeDeliversTheNewSizeAndRepaints) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  pty.resize(100, 40);
  // Ten characters, so that a width of 6 must cut the line to "012345".
  auto owned = quittingOn("q", "0123456789");
  ScriptModel* model = owned.get();
  Program program(std::move(owned), onPty(pty, GetParam()));
  std::thread runner([&] { (void)program.Run(); });

  ASSERT_TRUE(pty.readUntil("0123456789"));
  // Searching from here keeps output drawn before the resize from counting as the repaint.
  const std::size_t mark = pty.output().size();
  // The size is set before the signal, so the handler's side finds the new one. The signal is sent
  // by hand because the pseudo-terminal is opened with O_NOCTTY and need not be this process's
  // controlling terminal.
  pty.resize(6, 10);
  ::kill(::getpid(), SIGWINCH);
  // Cursor home and a full clear come before the redrawn line, so nothing of the wider frame is
  // left.
  const bool repainted = pty.readUntil("\x1b[H\x1b[2J\x1b[1;1H012345", mark);
  pty.type("q");
  runner.join();
  ASSERT_TRUE(repainted) << pty.output();
  EXPECT_EQ(model->received, (Seen{"size:100x40", "size:6x10", "key:q"}));
}

INSTANTIATE_TEST_SUITE_P(Methods, ProgramWaitingWith, kTerminalWaitMethods,
                         [](const auto& info) { return methodName(info.param); });

TEST(Program, OneRunAtATime) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  Program first(quittingOn("q"), onPty(pty));
  std::thread runner([&] { (void)first.Run(); });
  ASSERT_TRUE(pty.readUntil("Loading..."));
  Program second(quittingOn("q"), onPty(pty));
  // Returns with an error while the first run still holds the terminal. The first must then still
  // react to its quit key, or the join below would hang.
  MaybeError err = second.Run();
  pty.type("q");
  runner.join();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "a terminal program is running already");
}

// A signal or a crash kills the process, so these run in a forked child; the pty stays with
// the parent, which looks at what the child left behind.
class ProgramDies : public ::testing::TestWithParam<InputWaitMethod> {
 protected:
  void SetUp() override {
    // The "fast" style forks without starting the test binary again, so the child inherits the
    // open pseudo-terminal and the captured callbacks.
    GTEST_FLAG_SET(death_test_style, "fast");
    if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
    before = settingsOf(pty.slave());
  }
  // Called in the parent once the child is dead. The parent's own open slave descriptor keeps the
  // terminal, its settings and the unread output available.
  void expectRestored() {
    ASSERT_TRUE(pty.readUntil("\x1b[?1049l")) << pty.output();
    EXPECT_EQ(pty.output().rfind("\x1b[?1049h", 0), 0u);
    EXPECT_NE(pty.output().find("Loading..."), std::string::npos);
    expectSameSettings(settingsOf(pty.slave()), before);
  }

  Pty pty;
  termios before{};
};

// Runs in the forked child. The model gets a Ping about 20 ms after Init, which leaves time for
// the first frame, and `onUpdate` answers it by ending the process in the way under test.
void runUntilKilled(const Pty& pty, InputWaitMethod method, std::function<Cmd(const Msg&)> onUpdate) {
  auto model = std::make_unique<ScriptModel>();
  model->view = "Loading...";
  model->onInit = [] { return testing::pingAfter(20ms, "go"); };
  model->onUpdate = std::move(onUpdate);
  ProgramOptions options = onPty(pty, method);
  options.beforeSignalExit = [] {
    // The death test looks for this text in the child's error output. The size less one leaves out
    // the terminating zero: 18 of 19 bytes.
    const char note[] = "stopping children\n";
    (void)!::write(STDERR_FILENO, note, sizeof note - 1);
  };
  Program program(std::move(model), options);
  (void)program.Run();
  // Should Run() return after all, the child exits with status 0, which KilledBySignal rejects.
  std::_Exit(0);  // not reached when the signal ends the process
}

TEST_P(ProgramDies, OfATerminatingSignalAfterRestoringTheTerminal) {
  // SIGQUIT's default action writes a core file: none here.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    // Dying of the very signal that was sent lets a parent process see the true cause, and the
    // note shows that beforeSignalExit ran first.
    EXPECT_EXIT(runUntilKilled(pty, GetParam(),
                               [sig](const Msg& msg) {
                                 // The model never asks to quit, so only the signal can end the
                                 // run.
                                 if (msg.is<Ping>()) ::kill(::getpid(), sig);
                                 return none();
                               }),
                ::testing::KilledBySignal(sig), "stopping children");
    expectRestored();
  }
}

// Signals that come while the first is being handled (a supervisor sending SIGTERM again, or
// the first tool of a cycle and then its neighbours) are ignored: the program still ends what
// it has to before it dies of the first.
TEST_P(ProgramDies, OfTheFirstSignalWhateverComesAfterIt) {
  // Both halves of the expectation matter: the signal must be the first one, and the note, written
  // last in the callback, must still appear although more signals came before it.
  EXPECT_EXIT(
      {
        auto model = std::make_unique<ScriptModel>();
        model->view = "Loading...";
        model->onInit = [] { return testing::pingAfter(20ms, "go"); };
        model->onUpdate = [](const Msg& msg) {
          if (msg.is<Ping>()) {
            ::kill(::getpid(), SIGTERM);
            ::kill(::getpid(), SIGTERM);
          }
          return none();
        };
        ProgramOptions options = onPty(pty, GetParam());
        options.beforeSignalExit = [] {
          ::kill(::getpid(), SIGINT);
          ::kill(::getpid(), SIGTERM);
          // Gives the signals just sent time to take effect; if one of them ended the process, the
          // note below would be missing.
          std::this_thread::sleep_for(20ms);
          const char note[] = "children stopped\n";
          (void)!::write(STDERR_FILENO, note, sizeof note - 1);
        };
        Program program(std::move(model), options);
        (void)program.Run();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "children stopped");
  expectRestored();
}

TEST_P(ProgramDies, OfACrashAfterRestoringTheTerminal) {
  EXPECT_EXIT(runUntilKilled(pty, GetParam(),
                             [](const Msg& msg) {
                               // abort() runs no destructors, so the terminal has to be restored
                               // on the SIGABRT path itself, and the process must still die of
                               // that signal.
                               if (msg.is<Ping>()) std::abort();
                               return none();
                             }),
              ::testing::KilledBySignal(SIGABRT), "");
  expectRestored();
}

INSTANTIATE_TEST_SUITE_P(Methods, ProgramDies, kTerminalWaitMethods,
                         [](const auto& info) { return methodName(info.param); });

}  // namespace
}  // namespace dorvik::tui
