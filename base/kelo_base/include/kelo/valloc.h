#pragma once
// The renderer core's tagged allocator: every block is charged to the calling
// thread's current allocation tag, so the memory of in-memory bitmaps (tag 1)
// and of tiled levels and tiles (tag 2) can be told apart.

#include <cstddef>
#include <cstdint>

#include "kelo/memory.h"

namespace kelo {

// Tags at or above this count, and negative ones, are charged to tag 0.
inline constexpr int32_t kVallocTagCount = 64;

// A block of `bytes` charged to the current tag, or null (also when the
// failure switch fires). Blocks are aligned to 16 bytes.
KELO_API void* vmalloc(size_t bytes);
// Grows or shrinks a block, keeping its tag; null allocates, 0 bytes frees
// and answers null. On failure the old block stays valid and null is answered.
KELO_API void* vrealloc(void* block, size_t bytes);
// Gives a block back to its tag; null is accepted.
KELO_API void vfree(void* block);

// Opens and closes an allocation tag scope of the calling thread. A pop that
// does not match the innermost open tag is ignored.
KELO_API void vallocPushTag(int32_t tag, int32_t reserved1, int32_t reserved2);
KELO_API void vallocPopTag(int32_t tag);
// The calling thread's innermost tag, 0 outside any scope.
KELO_API int32_t vallocCurrentTag();

// Bytes of the live blocks charged to `tag`.
KELO_API int64_t vallocTagBytes(int32_t tag);

// Makes the n-th allocation from now (1: the next one) fail once; 0 or a
// negative n switches the failure off.
KELO_API void vallocFailAllocation(int64_t n);

}  // namespace kelo

namespace KUtils {

// Keeps an allocation tag open for the life of the scope, on every way out.
class VallocTagScope {
 public:
  explicit VallocTagScope(int32_t tag) : tag_(tag) { kelo::vallocPushTag(tag, 0, 0); }
  ~VallocTagScope() { kelo::vallocPopTag(tag_); }
  VallocTagScope(const VallocTagScope&) = delete;
  VallocTagScope& operator=(const VallocTagScope&) = delete;

 private:
  int32_t tag_;
};

}  // namespace KUtils
