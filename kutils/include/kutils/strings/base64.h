#pragma once
// Base64 encoding of byte runs.

#include <cstdint>

namespace KUtils {

// Writes 4 characters per 3 bytes of `data` to `out` with the alphabet A-Z,
// a-z, 0-9, `char62`, `char63`; a last group of 1 or 2 bytes gives 2 or 3
// characters followed by 2 or 1 `pad` characters. Writes no terminator.
void base64Encode(const void* data, int64_t count, char* out, char char62, char char63,
                  char pad);

// Characters base64Encode writes for `count` bytes: 4 x ceiling(count / 3).
constexpr int64_t base64EncodedLength(int64_t count) { return (count + 2) / 3 * 4; }

}  // namespace KUtils
