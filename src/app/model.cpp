/*
 * Drives the dashboard by messages: Init starts two timers, Update turns each message into new
 * state and the next command, and View draws that state. The two chains keep themselves going
 * independently. A tickMsg starts a background collection, whose metricsMsg stores the snapshot
 * and schedules the next tick; an animTickMsg advances the frame and schedules the next at a pace
 * set by CPU use. Each new snapshot raises metricsSeq_, which tells the kept header and body that
 * they are out of date.
 */
#include "app/model.hpp"

#include <cmath>
#include <utility>

#include "view/screen.hpp"

namespace dorvik {
namespace {

using namespace std::chrono_literals;

constexpr auto kFirstAnimDelay = 200ms;
constexpr auto kRefreshDelay = 1s;
constexpr long long kSlowestAnimMs = 300;
constexpr long long kFastestAnimMs = 50;

bool isQuitKey(const std::string& name) { return name == "q" || name == "esc" || name == "ctrl+c"; }

}  // namespace

model newModel() { return newModel(NewCollector(), systemClock()); }

// Only the clock's address is kept, so the clock must outlive the model.
model newModel(std::shared_ptr<Collector> collector, Clock& clock) {
  model m;
  m.collector = std::move(collector);
  m.clock = &clock;
  return m;
}

tui::Cmd tickAfter(std::chrono::nanoseconds delay) {
  return tui::tick(delay, [](TimePoint) -> tui::Msg { return tickMsg{}; });
}

tui::Cmd animTick() {
  return tui::tick(kFirstAnimDelay, [](TimePoint) -> tui::Msg { return animTickMsg{}; });
}

long long animDelayMillis(double cpuUsage) {
  // Truncated toward zero; the fallback CPU estimate can go far above 100 %, so a large value
  // is capped before it is turned into an integer (it only ever means "fastest").
  double speedUp = std::trunc(cpuUsage * 2.5);
  // Converting NaN to an integer is undefined, so it counts as no speed-up and gives the slowest
  // 300 ms.
  if (std::isnan(speedUp)) speedUp = 0;
  if (speedUp > 1e6) speedUp = 1e6;
  if (speedUp < -1e6) speedUp = -1e6;
  // At 40 % the speed-up is 100, giving 200 ms; from 100 % on the 50 ms floor applies.
  long long interval = kSlowestAnimMs - static_cast<long long>(speedUp);
  if (interval < kFastestAnimMs) interval = kFastestAnimMs;
  return interval;
}

tui::Cmd animTickWithSpeed(double cpuUsage) {
  return tui::tick(std::chrono::milliseconds(animDelayMillis(cpuUsage)),
                   [](TimePoint) -> tui::Msg { return animTickMsg{}; });
}

tui::Cmd model::Init() { return tui::batch({tickAfter(0s), animTick()}); }

tui::Cmd model::collectCmd() const {
  // Only the Collector goes to the background thread, never the model.
  return tui::background([c = collector]() -> tui::Msg {
    auto [data, err] = c->Collect();
    return metricsMsg{std::move(data), std::move(err)};
  });
}

tui::Cmd model::Update(const tui::Msg& msg) {
  if (const auto* key = msg.as<tui::KeyMsg>()) {
    return isQuitKey(key->name) ? tui::quit() : tui::none();
  }
  if (const auto* size = msg.as<tui::WindowSizeMsg>()) {
    width = size->width;
    height = size->height;
    return tui::none();
  }
  if (msg.is<tickMsg>()) {
    if (collecting) return tui::none();  // a cycle is running; its result schedules the next
    collecting = true;
    return collectCmd();
  }
  if (const auto* result = msg.as<metricsMsg>()) {
    errMessage = result->err ? result->err->text() : std::string();
    metrics = result->data;
    ++metricsSeq_;  // the kept header and cards are rendered again at the next view
    lastUpdated = result->data.CollectedAt;
    collecting = false;
    ready = true;
    return tickAfter(kRefreshDelay);
  }
  if (msg.is<animTickMsg>()) {
    ++animFrame;
    return animTickWithSpeed(metrics.CPU.Usage);
  }
  return tui::none();
}

std::string model::View() const {
  if (!ready) return "Loading...";
  return joinScreen(composeHeader(headerText(), animFrame, width, today()), body());
}

// Animation redraws many times a second, so the clock is asked for the date only when the second
// differs, in either direction.
const LocalDate& model::today() const {
  const std::int64_t second = std::chrono::floor<std::chrono::seconds>(clock->now()).time_since_epoch().count();
  if (!today_.valid || today_.second != second) {
    today_.date = clock->today();
    today_.valid = true;
    today_.second = second;
  }
  return today_.date;
}

// The snapshot number covers errMessage as well, because Update sets both in the same step;
// changing the message elsewhere would leave an old header.
const HeaderText& model::headerText() const {
  if (!header_.valid || header_.snapshot != metricsSeq_) {
    header_.text = renderHeaderText(metrics, errMessage);
    header_.valid = true;
    header_.snapshot = metricsSeq_;
  }
  return header_.text;
}

// Width is part of the key because a resize changes the layout without a new snapshot. The
// returned reference shows new text after the next rebuild.
const std::string& model::body() const {
  if (!body_.valid || body_.snapshot != metricsSeq_ || body_.width != width) {
    body_.text = renderBody(metrics, width);
    body_.valid = true;
    body_.snapshot = metricsSeq_;
    body_.width = width;
  }
  return body_.text;
}

}  // namespace dorvik
