#pragma once
// MD5 message digest (RFC 1321), used to name and verify cached assets.

#include <cstddef>
#include <cstdint>

namespace KeloDR {

// Writes the 16 digest bytes of `length` bytes at `bytes` into `digest`.
void computeMD5(const void* bytes, size_t length, uint8_t digest[16]);

}  // namespace KeloDR
