#pragma once
// A pseudo-terminal for the runtime's tests: the program gets the slave side, the test types
// into the master and reads what was drawn.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/tui/terminal.hpp"

namespace dorvik::tui::testing {

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // select() looks at descriptors below FD_SETSIZE only.
    if (master_ >= FD_SETSIZE) {
      ::close(master_);
      master_ = -1;
    }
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output_.find(needle, from) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // select(), as macOS's poll() refuses terminals.
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(master_, &readable);
      timeval timeout{static_cast<decltype(timeval::tv_sec)>(left.count() / 1000),
                      static_cast<decltype(timeval::tv_usec)>(left.count() % 1000 * 1000)};
      if (::select(master_ + 1, &readable, nullptr, nullptr, &timeout) <= 0) continue;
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

}  // namespace dorvik::tui::testing
