#pragma once
// Cache-line-aligned blocks from this deliverable's heap, for records that
// worker threads write side by side.

#include <cstddef>

namespace KUtils {

// `size` bytes at a 128-byte boundary, or null when the heap refuses.
void* allocateCacheLineAligned(size_t size);
// Frees a block of allocateCacheLineAligned; null is ignored.
void releaseCacheLineAligned(void* block);

}  // namespace KUtils
