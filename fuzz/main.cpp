// The libFuzzer driver of one target, which each program names in a source of its own.
#include <cstdio>
#include <cstdlib>

#include "targets.hpp"

extern "C" const char dorvik_fuzz_target_name[];

namespace {
dorvik::fuzz::Entry entry = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const dorvik::fuzz::Target* target = dorvik::fuzz::findTarget(dorvik_fuzz_target_name);
  if (target == nullptr) {
    std::fprintf(stderr, "no fuzz target named %s\n", dorvik_fuzz_target_name);
    std::abort();
  }
  entry = target->run;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) { return entry(data, size); }
