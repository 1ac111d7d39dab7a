#pragma once
// The state word of the one-shot event pool, driven by the networking
// context: 0 before the first initialisation, 1 from then on, 2 after the
// library's static destruction began. The pool hands out its events only
// while the state is 1.

#include <atomic>
#include <cstdint>

#include "morvo_networking/export.h"

namespace Morvo::detail {

std::atomic<uint32_t>& oneShotEventPoolState();
// Closes every handle the pool created and frees its blocks.
void freeOneShotEventPool();
// Number of pool slots in use (for tests of the pool's reuse).
MORVO_API int oneShotEventPoolSlotsInUse();

}  // namespace Morvo::detail
