// The fuzz entry points built into the unit suite, so the replay test calls the very same code.
#include "../../fuzz/targets_exposition.cpp"
