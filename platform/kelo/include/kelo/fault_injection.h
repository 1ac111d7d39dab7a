#pragma once
// Faults on demand, for tests of how plug-in libraries survive a core
// operation that fails (as running out of memory would make it fail).

#include <cstdint>

#include "kelo/memory.h"

namespace kelo {

// After `declarations` more successful parameter declarations, the next one
// throws std::bad_alloc and the countdown ends; a negative number ends it.
KELO_API void failDeclarationAfter(int64_t declarations);

}  // namespace kelo
