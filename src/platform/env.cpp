#include "platform/env.hpp"

#include <cstdlib>

namespace dorvik {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }
};

}  // namespace

const Environment& processEnvironment() {
  static ProcessEnvironment env;
  return env;
}

}  // namespace dorvik
