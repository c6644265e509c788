/*
 * Runs a model on a real terminal from setup to teardown. The settings are saved before the signal
 * handlers that need them are installed, and the handlers are armed only once raw mode is on. The
 * input reader and the event loop then share one inbox until the loop ends. The way out goes
 * through a single restore step, and only after it may the process die of a signal.
 */
#include "platform/tui/program.hpp"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/clock.hpp"
#include "platform/die_of_signal.hpp"
#include "platform/errno_text.hpp"
#include "platform/tui/background_pool.hpp"
#include "platform/tui/event_loop.hpp"
#include "platform/tui/input_reader.hpp"
#include "platform/tui/signals.hpp"
#include "platform/tui/terminal.hpp"

namespace dorvik::tui {
namespace {

std::atomic<bool> g_running{false};

class TerminalSink final : public FrameSink {
 public:
  explicit TerminalSink(int fd) : fd_(fd) {}
  MaybeError write(std::string_view bytes) override { return writeAll(fd_, bytes); }

 private:
  int fd_;
};

std::string notATerminal(int fd) {
  if (fd == STDIN_FILENO) return "standard input is not a terminal";
  if (fd == STDOUT_FILENO) return "standard output is not a terminal";
  return "descriptor " + std::to_string(fd) + " is not a terminal";
}

// Raw mode: every byte as it comes, no echo, and Control-C as a byte instead of SIGINT.
termios rawMode(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // With output processing off, a line feed no longer returns to column one, which is why
  // cursorBelow sends a carriage return too.
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  // A read blocks until at least one byte is there, with no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

Program::Program(std::unique_ptr<Model> model, ProgramOptions options)
    : model_(std::move(model)),
      options_(std::move(options)) {}

MaybeError Program::Run() {
  // The exchange tests and sets in one step, so two threads cannot both pass. Release is declared
  // after the check, so a refused call does not clear the flag of the run in progress.
  if (g_running.exchange(true)) return Error("a terminal program is running already");
  struct Release {
    ~Release() { g_running = false; }
  } release;

  const int in = options_.inputFd;
  const int out = options_.outputFd;
  if (::isatty(in) != 1) return Error(notATerminal(in));
  if (::isatty(out) != 1) return Error(notATerminal(out));
  termios saved{};
  if (::tcgetattr(in, &saved) != 0) {
    return Error("cannot read the terminal settings: " + errnoText(errno));
  }
  WakePipe wake;
  if (MaybeError err = wake.open()) return err;

  const std::string_view enter = options_.altScreen ? kEnterAltScreen : kEnterSameScreen;
  const std::string_view leave = options_.altScreen ? kLeaveAltScreen : kLeaveSameScreen;
  if (MaybeError err = signals::install({in, out, saved, leave}, wake.writeFd())) return err;

  const termios raw = rawMode(saved);
  if (::tcsetattr(in, TCSANOW, &raw) != 0) {
    // Kept first, since uninstalling the handlers makes system calls that may overwrite errno.
    const int err = errno;
    signals::uninstall();
    return Error("cannot switch the terminal to raw mode: " + errnoText(err));
  }
  signals::arm();
  bool restored = false;
  std::size_t rowsDrawn = 0;
  // rowsDrawn is captured by reference, so the count stored after the loop is the one used; if the
  // reader fails to start it is still 0 and cursorBelow adds nothing.
  const auto restore = [&](bool dyingOfSignal) {
    if (restored) return;
    restored = true;
    signals::disarm();
    // The terminal may be gone; the settings still go back.
    (void)writeAll(out, cursorBelow(rowsDrawn) + std::string(leave));
    ::tcsetattr(in, TCSANOW, &saved);
    // About to die of a signal: another one must not end the process before beforeSignalExit.
    signals::uninstall(dyingOfSignal);
  };

  MaybeError result = writeAll(out, enter);
  int endSignal = 0;
  if (!result) {
    auto inbox = std::make_shared<Inbox>();
    std::optional<TerminalSize> size = querySize(out);
    if (!size) size = querySize(in);
    const TerminalSize known = size.value_or(TerminalSize{});
    // Posted before the reader starts, so the size comes first in the inbox. An unreadable size
    // goes in as 0 by 0, which renderFrame takes as unknown.
    inbox->post(WindowSizeMsg{known.width, known.height});

    InputReader reader(in, out, wake, inbox, makeInputWait(options_.inputWait));
    result = reader.start();
    if (!result) {
      TerminalSink sink(out);
      LoopClocks clocks{[] { return std::chrono::steady_clock::now(); }, &systemClock()};
      // Never waited for: quitting leaves a running job to finish on its own.
      EventLoop loop(*model_, sink, clocks, inbox,
                     [](std::function<void()> job) { return BackgroundPool::shared().run(std::move(job)); });
      loop.start();
      runLoop(loop, *inbox);
      reader.stop();
      result = loop.error();
      endSignal = loop.endSignal();
      rowsDrawn = loop.rowsDrawn();
    }
  }
  // The signal is only looked at here and taken after restore, so one that arrives while the
  // terminal is being restored still ends the process.
  restore(endSignal != 0 || signals::pendingSignal() != 0);
  if (endSignal == 0) endSignal = signals::takePendingSignal();
  if (endSignal != 0) {
    if (options_.beforeSignalExit) options_.beforeSignalExit();
    dieOfSignal(endSignal);
  }
  return result;
}

}  // namespace dorvik::tui
