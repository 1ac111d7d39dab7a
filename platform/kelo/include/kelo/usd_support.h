#pragma once
// The renderer core's entry to its USD support library, which the render hub
// starts once at start-up.

#include "kelo/memory.h"
#include "kutils/error_code.h"

namespace KUtils {

// Loads and starts USD support; both arguments are reserved (null). Success
// is an empty error. This build has no USD support to load: it always
// answers "USD support is not available".
KELO_API ErrorCode keloInitUSDSupport(void* reserved1, void* reserved2);

}  // namespace KUtils
