// The input thread when the input cannot be waited on, fails or ends: one error, no spinning,
// and the wake pipe still brings resizes and the stop request.
#include "platform/tui/input_reader.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>

#include "platform/tui/event_loop.hpp"
#include "pty.hpp"
#include "wait_methods.hpp"

namespace dorvik::tui {
namespace {

using namespace std::chrono_literals;
using testing::methodName;
using testing::Pty;

// Counts the waits, and can play macOS's poll() on a terminal: POLLNVAL at once.
class CountingWait final : public InputWait {
 public:
  CountingWait(std::unique_ptr<InputWait> inner, bool refuseInput)
      : inner_(std::move(inner)),
        refuseInput_(refuseInput) {}

  WaitOutcome wait(int wakeFd, int inputFd, int timeoutMs) override {
    ++calls;
    if (refuseInput_ && inputFd >= 0) {
      WaitOutcome refused;
      refused.inputUnusable = Error("descriptor " + std::to_string(inputFd) + " cannot be polled");
      return refused;
    }
    return inner_->wait(wakeFd, inputFd, timeoutMs);
  }

  std::atomic<int> calls{0};

 private:
  std::unique_ptr<InputWait> inner_;
  bool refuseInput_;
};

enum class Input { closed, refusedTerminal, hungUp };

struct InputCase {
  Input kind;
  std::string label;
  std::string error;  // the run's error, or its start
};

// Takes messages into `seen` until one of type T arrives or a few seconds have passed.
template <class T>
std::optional<T> awaitMsg(Inbox& inbox, std::vector<Msg>& seen) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::size_t looked = seen.size();
  while (std::chrono::steady_clock::now() < deadline) {
    for (Msg& msg : inbox.waitUntil(deadline)) seen.push_back(std::move(msg));
    for (; looked < seen.size(); ++looked) {
      if (const T* found = seen[looked].as<T>()) return *found;
    }
  }
  return std::nullopt;
}

template <class T>
int countOf(const std::vector<Msg>& msgs) {
  int n = 0;
  for (const Msg& msg : msgs) n += msg.is<T>() ? 1 : 0;
  return n;
}

class ReaderWithBrokenInput : public ::testing::TestWithParam<std::tuple<InputCase, InputWaitMethod>> {};

TEST_P(ReaderWithBrokenInput, ReportsItOnceNeverSpinsAndStillHearsResizeAndStop) {
  const auto& [inputCase, method] = GetParam();
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  pty.resize(90, 30);
  WakePipe wake;
  ASSERT_FALSE(wake.open().has_value());
  // Blocking, and nothing is written to it: a read() would hang.
  struct SilentPipe {
    int fds[2] = {-1, -1};
    ~SilentPipe() {
      for (int fd : fds) {
        if (fd >= 0) ::close(fd);
      }
    }
    // Frees a reader stuck in read().
    void unblock() const {
      const char byte = 'x';
      if (fds[1] >= 0) (void)!::write(fds[1], &byte, 1);
    }
  } silent;
  ASSERT_EQ(::pipe(silent.fds), 0);
  int input = silent.fds[0];
  if (inputCase.kind == Input::closed) {
    // Not open, and low enough that select() looks at it: the kernels ignore the bits past
    // the end of the process's descriptor table.
    input = ::dup(silent.fds[0]);
    ASSERT_GE(input, 0);
    ::close(input);
  }
  if (inputCase.kind == Input::hungUp) {
    ::close(silent.fds[1]);
    silent.fds[1] = -1;
  }
  auto inbox = std::make_shared<Inbox>();
  auto owned = std::make_unique<CountingWait>(makeInputWait(method), inputCase.kind == Input::refusedTerminal);
  CountingWait* waits = owned.get();
  InputReader reader(input, pty.slave(), wake, inbox, std::move(owned));
  // Should a check below fail with the reader stuck, its destructor must still be able to
  // join it.
  struct UnblockAtExit {
    const SilentPipe& pipe;
    ~UnblockAtExit() { pipe.unblock(); }
  } unblockAtExit{silent};
  ASSERT_FALSE(reader.start().has_value());

  std::vector<Msg> seen;
  std::optional<RuntimeErrorMsg> failure = awaitMsg<RuntimeErrorMsg>(*inbox, seen);
  ASSERT_TRUE(failure.has_value());
  std::string expected = inputCase.error;
  if (inputCase.kind == Input::refusedTerminal) {
    expected += "descriptor " + std::to_string(input) + " cannot be polled";
  }
  if (inputCase.kind == Input::closed) {
    // The reason is the waiting method's own; only its start is ours.
    EXPECT_EQ(failure->err.text().rfind(expected, 0), 0u) << failure->err.text();
  } else {
    EXPECT_EQ(failure->err.text(), expected);
  }

  // A spinning reader would wait many thousands of times in this window, however slow the
  // machine; one that waits on the wake pipe alone, once or twice.
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(waits->calls.load(), 5);

  const unsigned char winch = SIGWINCH;
  ASSERT_EQ(::write(wake.writeFd(), &winch, 1), 1);
  std::optional<WindowSizeMsg> size = awaitMsg<WindowSizeMsg>(*inbox, seen);
  ASSERT_TRUE(size.has_value()) << "the resize never arrived";
  EXPECT_EQ(size->width, 90);
  EXPECT_EQ(size->height, 30);

  auto stopped = std::async(std::launch::async, [&reader] { reader.stop(); });
  const bool stopsAtOnce = stopped.wait_for(5s) == std::future_status::ready;
  if (!stopsAtOnce) silent.unblock();
  stopped.get();
  EXPECT_TRUE(stopsAtOnce) << "the stop request waited for a key";
  EXPECT_LE(waits->calls.load(), 8);
  for (Msg& msg : inbox->takeAll()) seen.push_back(std::move(msg));
  EXPECT_EQ(countOf<RuntimeErrorMsg>(seen), 1);
  EXPECT_EQ(countOf<KeyMsg>(seen), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReaderWithBrokenInput,
    ::testing::Combine(::testing::Values(InputCase{Input::closed, "closed", "waiting for terminal input: "},
                                         // macOS's poll() on a terminal: the descriptor is fine, read() would block.
                                         InputCase{Input::refusedTerminal, "refused_terminal",
                                                   "waiting for terminal input: "},
                                         InputCase{Input::hungUp, "hung_up", "reading the terminal: end of input"}),
                       testing::kWaitMethods),
    [](const auto& info) { return std::get<0>(info.param).label + "_" + methodName(std::get<1>(info.param)); });

}  // namespace
}  // namespace dorvik::tui
