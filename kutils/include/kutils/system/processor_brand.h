#pragma once
// The processor's brand text, as the processor itself reports it.

#include <cstdint>

namespace KUtils {

// Copies the brand text (up to 48 characters, leading spaces kept) into
// `buffer` of `length` bytes, cut to length - 1 characters and terminated.
// Returns the number of characters copied + 1; 0 for a null buffer, a length
// <= 0, or a processor that does not report a brand.
int32_t getProcessorBrand(char* buffer, int32_t length);

}  // namespace KUtils
