// The libFuzzer driver of one target; DORVIK_FUZZ_TARGET names it at build time.
#include <cstdio>
#include <cstdlib>

#include "targets.hpp"

#ifndef DORVIK_FUZZ_TARGET
#error "DORVIK_FUZZ_TARGET must name the target"
#endif

namespace {
dorvik::fuzz::Entry entry = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const dorvik::fuzz::Target* target = dorvik::fuzz::findTarget(DORVIK_FUZZ_TARGET);
  if (target == nullptr) {
    std::fprintf(stderr, "no fuzz target named %s\n", DORVIK_FUZZ_TARGET);
    std::abort();
  }
  entry = target->run;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) { return entry(data, size); }
