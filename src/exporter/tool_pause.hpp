#pragma once
// The exporter's runner: a tool that missed its deadline is not started again for a while, so
// that one hung tool does not cost its whole deadline on every scrape. The first pause is
// 30 s; each miss after a pause doubles it, up to 10 minutes. A run that ends by itself,
// whether it succeeds or fails, forgets the pause. The dashboard keeps starting every tool
// on every cycle and never uses this.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/exec/runner.hpp"

namespace dorvik::serve {

class PausingRunner final : public exec::Runner {
 public:
  static constexpr std::chrono::seconds firstPause{30};
  static constexpr std::chrono::seconds longestPause{600};

  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
  // `now` is the clock the callers' deadlines are in; tests replace it.
  explicit PausingRunner(exec::Runner& inner, SteadyNow now = [] { return std::chrono::steady_clock::now(); });

  // While this program with these arguments is paused: an error that says so, and nothing
  // is started. Otherwise the inner runner's answer.
  exec::CmdOutput runCmd(const exec::Context& ctx, const std::string& name,
                         const std::vector<std::string>& args) override;
  bool commandExists(const std::string& name) override { return inner_.commandExists(name); }

 private:
  struct Pause {
    std::chrono::steady_clock::time_point until;
    std::chrono::seconds length{0};
  };

  exec::Runner& inner_;
  SteadyNow now_;
  // Guards the table only, never a run: the probes' tasks run tools at the same time.
  std::mutex mu_;
  std::map<std::string, Pause> paused_;  // by program and arguments
};

}  // namespace dorvik::serve
