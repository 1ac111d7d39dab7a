#pragma once
// Memory services of the renderer core: the heap of every deliverable that
// links the core, allocation tags and per-thread memory data.

#include <cstddef>
#include <cstdint>

// Declarations carry default visibility on both sides, so that callers built
// with hidden visibility still bind to the core's definitions.
#define KELO_API __attribute__((visibility("default")))

namespace KUtils {
class MemoryTracker;
}

namespace kelo {

// Uninitialised memory of `size` bytes, or null.
KELO_API void* memAlloc(size_t size);
// Grows or shrinks `ptr` (null allocates); contents up to the smaller size
// survive. Returns null on failure or for a size of 0 or less (then `ptr` is freed).
KELO_API void* memRealloc(void* ptr, int64_t size);
// Frees `ptr`; null is accepted.
KELO_API void memFree(void* ptr);

// The default-allocation state word: callers save it before and restore it
// after work whose allocations must not be charged to the current tag.
KELO_API uint32_t memGetDefaultAllocState();
KELO_API void memSetDefaultAllocState(uint32_t state);

// Copies the calling thread's current allocation tag into `tag`.
KELO_API void memGetCurrentTag(uint64_t* tag);

// Brackets the life of a worker thread.
KELO_API void memThreadStart();
KELO_API void memThreadEnd();

// Per-thread memory data of a tracked worker; both null detach the thread.
KELO_API void memSetThreadData(void* data, const uint64_t* tag);
KELO_API void* memGetThreadData();

// The process-wide memory tracker, or null when none is installed. The stand-in
// keeps whatever tracker was installed last (tests install their own).
KELO_API KUtils::MemoryTracker* memGetGlobalTracker();
KELO_API void memSetGlobalTracker(KUtils::MemoryTracker* tracker);

// Counters of the heap, for leak and ownership checks.
struct MemStats {
  uint64_t allocations;    // memAlloc and memRealloc(null, n) calls that returned memory
  uint64_t reallocations;  // memRealloc calls on an existing block
  uint64_t releases;       // memFree calls with a non-null pointer (and reallocs to size 0)
};
KELO_API MemStats memGetStats();

}  // namespace kelo
