// Both ways of waiting: what is readable, descriptors that cannot be waited on, and
// select()'s descriptor limit.
#include "platform/tui/input_wait.hpp"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "wait_methods.hpp"

namespace dorvik::tui {
namespace {

using testing::methodName;

// Long enough that a wait which should have returned at once fails the test by timing out.
constexpr int kForever = 5000;

struct Pipe {
  int r = -1;
  int w = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~Pipe() {
    closeWrite();
    if (r >= 0) ::close(r);
  }
  void closeWrite() {
    if (w >= 0) ::close(w);
    w = -1;
  }
  void put(char c = 'x') const { ASSERT_EQ(::write(w, &c, 1), 1); }
  void take() const {
    char c;
    ASSERT_EQ(::read(r, &c, 1), 1);
  }
};

// A descriptor number that is not open, low enough that select() looks at it: both kernels
// ignore the bits past the end of the process's descriptor table.
int closedDescriptor() {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::close(fds[1]);
  return fds[0];
}

class InputWaitTest : public ::testing::TestWithParam<InputWaitMethod> {
 protected:
  std::unique_ptr<InputWait> waiter = makeInputWait(GetParam());
};

TEST_P(InputWaitTest, ReportsWhatIsReadable) {
  Pipe wake, input;
  WaitOutcome o = waiter->wait(wake.r, input.r, 10);
  EXPECT_TRUE(o.timedOut);
  EXPECT_FALSE(o.wake || o.input);

  input.put();
  o = waiter->wait(wake.r, input.r, kForever);
  EXPECT_FALSE(o.timedOut);
  EXPECT_TRUE(o.input);
  EXPECT_FALSE(o.wake);

  wake.put();
  o = waiter->wait(wake.r, input.r, kForever);
  EXPECT_TRUE(o.input && o.wake);

  // Without the input only the wake pipe counts.
  o = waiter->wait(wake.r, -1, kForever);
  EXPECT_TRUE(o.wake);
  EXPECT_FALSE(o.input);

  wake.take();
  input.take();
  input.closeWrite();  // end of input reads at once, as a hang-up does
  o = waiter->wait(wake.r, input.r, kForever);
  EXPECT_TRUE(o.input);
  EXPECT_FALSE(o.wake || o.timedOut || o.inputUnusable || o.failed);
}

TEST_P(InputWaitTest, AClosedInputIsUnusableAtOnceAndTheWakePipeStillWorks) {
  Pipe wake;
  const int closed = closedDescriptor();
  WaitOutcome o = waiter->wait(wake.r, closed, kForever);
  ASSERT_TRUE(o.inputUnusable.has_value());
  EXPECT_FALSE(o.input || o.timedOut || o.failed);

  wake.put();
  o = waiter->wait(wake.r, -1, kForever);
  EXPECT_TRUE(o.wake);
  EXPECT_FALSE(o.failed || o.inputUnusable);
}

TEST_P(InputWaitTest, AWakePipeThatCannotBeWaitedOnFails) {
  WaitOutcome o = waiter->wait(closedDescriptor(), -1, kForever);
  EXPECT_TRUE(o.failed.has_value());
  EXPECT_FALSE(o.wake || o.timedOut);
}

TEST_P(InputWaitTest, DescriptorsBeyondSelectsLimit) {
  Pipe pipe;
  pipe.put();
  // An open descriptor past the limit where the process may have one; else just the number.
  const int high = ::fcntl(pipe.r, F_DUPFD, FD_SETSIZE + 8);
  const int fd = high >= 0 ? high : FD_SETSIZE + 8;
  Pipe wake;
  WaitOutcome asInput = waiter->wait(wake.r, fd, kForever);
  WaitOutcome asWake = waiter->wait(fd, -1, kForever);
  if (GetParam() == InputWaitMethod::select) {
    ASSERT_TRUE(asInput.inputUnusable.has_value());
    EXPECT_EQ(asInput.inputUnusable->text(),
              "descriptor " + std::to_string(fd) + " is beyond select()'s limit of " + std::to_string(FD_SETSIZE));
    EXPECT_FALSE(asInput.input);
    ASSERT_TRUE(asWake.failed.has_value());
    EXPECT_NE(asWake.failed->text().find("beyond select()'s limit"), std::string::npos);
  } else if (high >= 0) {
    EXPECT_TRUE(asInput.input);
    EXPECT_TRUE(asWake.wake);
  }
  if (high >= 0) ::close(high);
}

INSTANTIATE_TEST_SUITE_P(Methods, InputWaitTest, testing::kWaitMethods,
                         [](const auto& info) { return methodName(info.param); });

}  // namespace
}  // namespace dorvik::tui
