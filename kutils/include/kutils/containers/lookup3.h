#pragma once
// Bob Jenkins' lookup3 hash, the key hash of the utility library's hash
// containers.

#include <cstddef>
#include <cstdint>

namespace KUtils {

// hashlittle of `length` bytes at `key` with the given initial value; the
// bytes are read in memory order, so the result does not depend on alignment.
uint32_t hashlittle(const void* key, size_t length, uint32_t initval);

}  // namespace KUtils
