#pragma once
// A Runner made of canned outputs per program and arguments; it records every call.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/exec/runner.hpp"

namespace dorvik::testing {

class FakeRunner final : public exec::Runner {
 public:
  struct Call {
    std::string name;
    std::vector<std::string> args;
    bool hadDeadline = false;
  };

  // Output for exactly this program and these arguments. The program then also exists.
  void on(const std::string& name, const std::vector<std::string>& args, std::string out) {
    std::lock_guard<std::mutex> lock(mu_);
    table_[key(name, args)] = exec::CmdOutput{std::move(out), std::nullopt};
    present_.insert(name);
  }
  // A failing run of exactly this program and these arguments; `errOut` is what the runner
  // hands back of its standard error (only a program that ran and exited non-zero has one).
  void fail(const std::string& name, const std::vector<std::string>& args, const std::string& message = "exit status 1",
            const std::string& errOut = "") {
    std::lock_guard<std::mutex> lock(mu_);
    table_[key(name, args)] = exec::CmdOutput{"", Error(message), errOut};
    present_.insert(name);
  }
  // Marks a program as present on PATH (or absent) for commandExists.
  void setExists(const std::string& name, bool exists) {
    std::lock_guard<std::mutex> lock(mu_);
    if (exists) present_.insert(name);
    else present_.erase(name);
  }

  exec::CmdOutput runCmd(const exec::Context& ctx, const std::string& name,
                         const std::vector<std::string>& args) override {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(Call{name, args, ctx.deadline.has_value()});
    auto it = table_.find(key(name, args));
    if (it == table_.end())
      return exec::CmdOutput{"", Error("exec: \"" + name + "\": executable file not found in $PATH")};
    return it->second;
  }

  bool commandExists(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mu_);
    return present_.count(name) > 0;
  }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  // How often `name` was run, with any arguments.
  int timesRun(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const auto& c : calls_) n += c.name == name ? 1 : 0;
    return n;
  }
  // How often `name` was run with exactly `args`.
  int timesRun(const std::string& name, const std::vector<std::string>& args) const {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const auto& c : calls_) n += c.name == name && c.args == args ? 1 : 0;
    return n;
  }
  void clearCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
  }

 private:
  static std::string key(const std::string& name, const std::vector<std::string>& args) {
    std::string k = name;
    for (const auto& a : args) {
      k += '\x1f';
      k += a;
    }
    return k;
  }

  mutable std::mutex mu_;
  std::map<std::string, exec::CmdOutput> table_;
  std::set<std::string> present_;
  std::vector<Call> calls_;
};

}  // namespace dorvik::testing
