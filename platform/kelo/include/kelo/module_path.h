#pragma once
// Where a loaded module lives, so that it can find the files beside it.

#include "kelo/memory.h"

#include <string>

namespace KUtils {

// The real path of the shared library or program holding `address` (code
// or data of that module); empty when it cannot be found.
KELO_API std::string moduleFilePath(const void* address);
// Its folder, without a trailing '/'; empty when it cannot be found.
KELO_API std::string moduleDirectory(const void* address);

}  // namespace KUtils
