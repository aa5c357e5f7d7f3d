// The generators are header-only; this unit pins their published first outputs.
#include "core/random.hpp"

namespace core {
static_assert(splitmix64_mix(SPLITMIX64_GAMMA) == 0xE220A8397B1DCDAFull, "SplitMix64 first output for state 0");
} // namespace core
