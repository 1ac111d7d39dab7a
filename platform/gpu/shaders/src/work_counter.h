#pragma once
// Persistent threads share work through a counter word: each takes the next
// item until the counter reaches the end of the pass.
#include <algorithm>
#include <optional>
#include <utility>

#include "gpu/kernels.h"

namespace gpu::shaders {

// The next item below `end` from word 0 of the u register `counters`, or
// nothing once it is reached. The counter never passes `end`, so a later
// partial dispatch with a larger end goes on exactly where this one stopped.
inline std::optional<UINT> takeWork(const Bindings& b, UINT counters, UINT64 end) {
  UINT seen = b.atomicLoad(counters, 0);
  while (seen < end) {
    const UINT before = b.atomicCompareExchange(counters, 0, seen, seen + 1);
    if (before == seen) return seen;
    seen = before;
  }
  return std::nullopt;
}

// Up to `count` items from the next below `end` at once, as [first, last),
// for loops whose items are short next to the counter's traffic between
// threads; the same bounds as takeWork.
inline std::optional<std::pair<UINT, UINT>> takeWorkRange(const Bindings& b, UINT counters, UINT64 end, UINT count) {
  UINT seen = b.atomicLoad(counters, 0);
  while (seen < end) {
    const UINT last = static_cast<UINT>(std::min<UINT64>(UINT64{seen} + count, end));
    const UINT before = b.atomicCompareExchange(counters, 0, seen, last);
    if (before == seen) return std::pair{seen, last};
    seen = before;
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
