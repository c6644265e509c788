#include "runtime/startup.hpp"

#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/exec/inherited_signals.hpp"
#include "platform/exec/orphans.hpp"
#include "platform/exec/runner.hpp"

namespace dorvik {
namespace {

void tuneAllocator() {
#if defined(__GLIBC__)
  // Tool outputs of megabytes are read on short-lived task threads. glibc would raise its
  // mmap threshold after the first such buffer and from then on keep them in per-thread
  // arenas that never shrink: hundreds of MB after a few dozen cycles of a noisy tool. A
  // fixed threshold gives every large buffer back to the kernel when it is freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // NOLINT(concurrency-mt-unsafe): before any thread starts
  // The twelve collection workers live as long as the program; each would otherwise keep an
  // arena of its own, most of a megabyte resident between them for a few kB of live data.
  mallopt(M_ARENA_MAX, 2);  // NOLINT(concurrency-mt-unsafe): before any thread starts
#endif
}

}  // namespace

std::shared_ptr<Collector> startUp() {
  // Before anything else, and before any thread: what the parent left must not break the tools.
  (void)exec::resetInheritedSignals();
  // Whatever a tool leaves behind comes back to us, to be ended with its run.
  (void)exec::becomeReaperOfRuns();
  tuneAllocator();
  return NewCollector();
}

void leaveProcess(int status) {
  exec::terminateRunningChildren();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace dorvik
