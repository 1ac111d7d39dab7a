#pragma once
// UTF-8 <-> UTF-16 conversion that keeps every byte string intact: bytes that
// are not valid UTF-8 travel through UTF-16 as the code points 0x100000 + byte
// and come back unchanged, so file names that are not valid UTF-8 survive
// wide-character interfaces.

namespace KUtils {

// Converts the NUL-terminated UTF-8 `text` into `output`, writing at most
// `capacity` 16-bit units and a terminator when room remains (a surrogate pair
// only when the terminator still fits after it). With a null `output` only
// counts. Returns the number of units produced, without the terminator.
int utf8ToWide(const char* text, char16_t* output, int capacity);

// Converts the NUL-terminated UTF-16 `text` into `output` with the same
// conventions in bytes; a multi-byte sequence is written only when it fits
// whole.
int wideToUtf8(const char16_t* text, char* output, int capacity);

}  // namespace KUtils
