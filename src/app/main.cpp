// dorvik-status: a full-screen dashboard of the machine, until q, esc or ctrl+c.
#include <cstdio>
#include <memory>

#include "app/model.hpp"
#include "platform/clock.hpp"
#include "platform/exec/runner.hpp"
#include "platform/tui/program.hpp"
#include "runtime/startup.hpp"

int main() {
  using namespace dorvik;
  std::shared_ptr<Collector> collector = startUp();
  tui::ProgramOptions options;
  options.altScreen = true;
  // A signal ends the run mid-cycle as well: leave no tool running.
  options.beforeSignalExit = [] { exec::terminateRunningChildren(); };
  tui::Program program(std::make_unique<model>(newModel(std::move(collector), systemClock())), std::move(options));
  MaybeError err = program.Run();

  // A cycle may still be running on its detached thread: its tools are stopped on the way out.
  int status = 0;
  if (err) {
    std::fprintf(stderr, "system status error: %s\n", err->text().c_str());
    status = 1;
  }
  leaveProcess(status);
}
