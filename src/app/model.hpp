#pragma once
// The event loop's state and its Init / Update / View.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/messages.hpp"
#include "collect/collector.hpp"
#include "platform/clock.hpp"
#include "platform/tui/cmd.hpp"
#include "platform/tui/model.hpp"
#include "records/snapshot.hpp"
#include "view/header.hpp"

namespace dorvik {

class model final : public tui::Model {
 public:
  tui::Cmd Init() override;
  tui::Cmd Update(const tui::Msg& msg) override;
  std::string View() const override;

  // A background command that runs one cycle on `collector` and delivers its metricsMsg.
  tui::Cmd collectCmd() const;

  std::shared_ptr<Collector> collector;
  int width = 0;
  int height = 0;
  MetricsSnapshot metrics;
  std::string errMessage;
  bool ready = false;
  TimePoint lastUpdated{};
  bool collecting = false;
  long long animFrame = 0;

  // Where the view reads the local date (the mascot's hat).
  Clock* clock = &systemClock();

 private:
  // What of the screen does not move with the mascot, kept between frames: the cards change
  // with a new snapshot or width, the header's texts with a new snapshot or error, and the
  // mascot steps several times between snapshots.
  struct KeptBody {
    bool valid = false;
    std::uint64_t snapshot = 0;  // the metricsSeq_ it was rendered from
    int width = 0;
    std::string text;
  };
  struct KeptHeader {
    bool valid = false;
    std::uint64_t snapshot = 0;
    HeaderText text;
  };
  // The local date changes only on a second's boundary, and reading the wall clock is cheaper
  // than the time-zone conversion behind the date, so the date is read once per second.
  struct KeptDate {
    bool valid = false;
    std::int64_t second = 0;
    LocalDate date;
  };
  const std::string& body() const;
  const HeaderText& headerText() const;
  const LocalDate& today() const;

  // Counts the snapshots Update has put into `metrics` (each with its `errMessage`). A
  // snapshot or error written into those fields directly, after a view, is not seen by the
  // kept texts.
  std::uint64_t metricsSeq_ = 0;
  mutable KeptBody body_;
  mutable KeptHeader header_;
  mutable KeptDate today_;
};

// A model on a new Collector for the live machine, zero in every other field.
model newModel();
// A model on the given Collector and clock (tests).
model newModel(std::shared_ptr<Collector> collector, Clock& clock);

// Delivers one tickMsg, `delay` after it is started.
tui::Cmd tickAfter(std::chrono::nanoseconds delay);
// Delivers one animTickMsg 200 ms after it is started.
tui::Cmd animTick();
// Delivers one animTickMsg after 300 - trunc(cpuUsage x 2.5) ms, at least 50 ms.
tui::Cmd animTickWithSpeed(double cpuUsage);
// That delay, in milliseconds.
long long animDelayMillis(double cpuUsage);

}  // namespace dorvik
