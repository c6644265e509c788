#pragma once
// What every fuzz target uses: a reader that cuts the raw input into the pieces a parser
// takes, a check that stops the run loudly, and a runner that answers each tool by name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exec/runner.hpp"

namespace dorvik::fuzz {

// A broken promise of a parser: reported like a crash, so libFuzzer keeps the input and the
// replay test fails on it.
[[noreturn]] inline void checkFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

#define DORVIK_FUZZ_CHECK(cond) ((cond) ? (void)0 : ::dorvik::fuzz::checkFailed(#cond, __FILE__, __LINE__))

// Reads the input front to back. Past the end every read gives zeros or empty text, so a
// target never needs to check the length itself.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : text_(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size) {}

  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }

  std::uint8_t byte() {
    if (text_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(text_.front());
    text_.remove_prefix(1);
    return b;
  }
  // Little-endian, from up to eight bytes.
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return v;
  }
  bool flag() { return (byte() & 1) != 0; }

  // The next `n` bytes (fewer at the end).
  std::string_view take(std::size_t n) {
    std::string_view piece = text_.substr(0, n);
    text_.remove_prefix(piece.size());
    return piece;
  }
  // Text up to the next NUL (which is dropped), or all that is left: tool outputs never hold a
  // NUL, so it separates the several outputs one input feeds.
  std::string_view piece() {
    std::size_t nul = text_.find('\0');
    std::string_view p = text_.substr(0, nul);
    text_.remove_prefix(nul == std::string_view::npos ? text_.size() : nul + 1);
    return p;
  }
  std::string_view rest() {
    std::string_view all = text_;
    text_ = {};
    return all;
  }

 private:
  std::string_view text_;
};

// The input as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), data == nullptr ? 0 : size};
}

// A copy in a heap block of exactly `size` bytes, so that AddressSanitizer sees any read past
// the end of what the kernel would have handed over.
inline std::vector<unsigned char> exactCopy(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }

// A Runner that gives every run of a program the same output, whatever the arguments (the
// probes' argument lists and pipelines are their own business). Unknown programs fail.
class ToolOutputRunner final : public exec::Runner {
 public:
  void on(const std::string& name, std::string_view out) { outputs_[name] = std::string(out); }

  exec::CmdOutput runCmd(const exec::Context&, const std::string& name, const std::vector<std::string>&) override {
    auto it = outputs_.find(name);
    if (it == outputs_.end()) return exec::CmdOutput{"", Error("exec: \"" + name + "\": executable file not found")};
    return exec::CmdOutput{it->second, std::nullopt};
  }
  bool commandExists(const std::string& name) override { return outputs_.count(name) > 0; }

 private:
  std::map<std::string, std::string> outputs_;
};

inline bool isPercent(double v) { return v >= 0 && v <= 100; }

inline std::size_t countOf(std::string_view s, char c) {
  std::size_t n = 0;
  for (char x : s) n += x == c ? 1 : 0;
  return n;
}

}  // namespace dorvik::fuzz
