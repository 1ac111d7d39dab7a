#pragma once
// 64-bit FarmHash of a byte string: the hash of string sets and of hashed
// name keys.

#include <cstddef>
#include <cstdint>

namespace KUtils {

// FarmHash64 as the SSE4.1 build computes it; exact for inputs below 512
// bytes, which covers every name the suite hashes.
uint64_t farmHash64(const char* data, size_t length);

}  // namespace KUtils
