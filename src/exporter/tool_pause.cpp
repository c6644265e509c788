#include "exporter/tool_pause.hpp"

#include <algorithm>
#include <utility>

namespace dorvik::serve {
namespace {

// The program and its arguments, told apart by a byte no argument of ours holds.
std::string callKey(const std::string& name, const std::vector<std::string>& args) {
  std::string key = name;
  for (const std::string& a : args) {
    key += '\0';
    key += a;
  }
  return key;
}

}  // namespace

PausingRunner::PausingRunner(exec::Runner& inner, SteadyNow now) : inner_(inner), now_(std::move(now)) {}

exec::CmdOutput PausingRunner::runCmd(const exec::Context& ctx, const std::string& name,
                                      const std::vector<std::string>& args) {
  const std::string key = callKey(name, args);
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = paused_.find(key);
    if (it != paused_.end()) {
      const auto left = it->second.until - now_();
      if (left > std::chrono::steady_clock::duration::zero()) {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
        return {"", Error(name + ": not started for another " + std::to_string(seconds) +
                          " s, since it did not finish within its deadline")};
      }
    }
  }

  exec::CmdOutput out = inner_.runCmd(ctx, name, args);
  const bool missedDeadline = out.err && ctx.deadline && now_() >= *ctx.deadline;

  std::lock_guard<std::mutex> lock(mu_);
  if (!missedDeadline) {
    paused_.erase(key);
    return out;
  }
  auto it = paused_.find(key);
  const std::chrono::seconds length =
      it == paused_.end() ? firstPause : std::min<std::chrono::seconds>(it->second.length * 2, longestPause);
  paused_[key] = Pause{now_() + length, length};
  return out;
}

}  // namespace dorvik::serve
