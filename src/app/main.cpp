// dorvik-status: a full-screen dashboard of the machine, until q, esc or ctrl+c.
#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/model.hpp"
#include "platform/exec/runner.hpp"
#include "platform/tui/program.hpp"

int main() {
  using namespace dorvik;
#if defined(__GLIBC__)
  // Tool outputs of megabytes are read on short-lived task threads. glibc would raise its
  // mmap threshold after the first such buffer and from then on keep them in per-thread
  // arenas that never shrink: hundreds of MB after a few dozen cycles of a noisy tool. A
  // fixed threshold gives every large buffer back to the kernel when it is freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // The twelve collection workers live as long as the program; each would otherwise keep an
  // arena of its own, most of a megabyte resident between them for a few kB of live data.
  mallopt(M_ARENA_MAX, 2);
#endif
  tui::ProgramOptions options;
  options.altScreen = true;
  // A signal ends the run mid-cycle as well: leave no tool running.
  options.beforeSignalExit = [] { exec::terminateRunningChildren(); };
  tui::Program program(std::make_unique<model>(newModel()), std::move(options));
  MaybeError err = program.Run();

  // A cycle may still be running on its detached thread: stop its tools and leave without
  // joining it or running the destructors it may still be using.
  exec::terminateRunningChildren();
  int status = 0;
  if (err) {
    std::fprintf(stderr, "system status error: %s\n", err->text().c_str());
    status = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
