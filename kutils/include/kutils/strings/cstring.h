#pragma once
// Bounded operations on plain, NUL-terminated character buffers.

namespace KUtils {

// Copies `src` into `dst` of `size` bytes, always terminating. Returns the
// number of characters copied + 1, or 0 (nothing written) when size <= 0.
int strCopy(char* dst, const char* src, int size);

// Appends `src` to the text in `buf` of `size` bytes, looking at no more than
// `size` bytes for its end. Returns the number appended + 1, or 0 (nothing
// written) when no byte is left after the current text.
int strAppend(char* buf, const char* src, int size);

// Difference of the first differing bytes taken as signed 8-bit values, or 0.
int strCompare(const char* a, const char* b);

}  // namespace KUtils
