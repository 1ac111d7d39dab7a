#pragma once
// Persistent threads share work through a counter word: each takes the next
// item until the counter reaches the end of the pass.
#include <optional>

#include "gpu/kernels.h"

namespace gpu::shaders {

// The next item below `end` from word 0 of the u register `counters`, or
// nothing once it is reached. The counter never passes `end`, so a later
// partial dispatch with a larger end goes on exactly where this one stopped.
inline std::optional<UINT> takeWork(const Bindings& b, UINT counters, UINT64 end) {
  UINT seen = b.atomicAdd(counters, 0, 0);
  while (seen < end) {
    const UINT before = b.atomicCompareExchange(counters, 0, seen, seen + 1);
    if (before == seen) return seen;
    seen = before;
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
