#include "platform/clock.hpp"

#include <ctime>

namespace dorvik {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::system_clock::now(); }

  LocalDate today() override {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return {};
    return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace dorvik
