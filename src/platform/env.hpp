#pragma once
// The process environment, behind an interface so tests can fill it.
#include <map>
#include <optional>
#include <string>

namespace dorvik {

class Environment {
 public:
  virtual ~Environment() = default;
  // The value of a variable, or nothing when it is unset.
  virtual std::optional<std::string> get(const std::string& name) const = 0;

  // Unset and empty count alike for most readers.
  std::string value(const std::string& name) const { return get(name).value_or(std::string{}); }
};

// The real process environment.
const Environment& processEnvironment();

// A fixed table, for tests and for callers that need a snapshot of the environment.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  std::optional<std::string> get(const std::string& name) const override {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& name, std::string v) { vars_[name] = std::move(v); }

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace dorvik
