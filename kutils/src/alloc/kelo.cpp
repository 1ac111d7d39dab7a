// Allocator flavour of the deliverables that link the renderer core.
#include "kutils/storage/memory.h"

#include <kelo/memory.h>

namespace KUtils::Memory {

const ReallocateFn reallocate = &kelo::memRealloc;
const ReleaseFn release = &kelo::memFree;

// The size goes through unchanged, zero included; the C runtime flavour turns zero into one byte.
void* allocate(size_t size) { return kelo::memAlloc(size); }

// From here on the state, tags and thread data live in the core, so a value set is really kept,
// unlike the C runtime flavour's fixed 0.
uint32_t getDefaultAllocState() { return kelo::memGetDefaultAllocState(); }
void setDefaultAllocState(uint32_t state) { kelo::memSetDefaultAllocState(state); }
void getCurrentTag(uint64_t* tag) { kelo::memGetCurrentTag(tag); }
void threadStart() { kelo::memThreadStart(); }
void threadEnd() { kelo::memThreadEnd(); }
void setThreadData(void* data, const uint64_t* tag) { kelo::memSetThreadData(data, tag); }
void* getThreadData() { return kelo::memGetThreadData(); }
MemoryTracker* getGlobalTracker() { return kelo::memGetGlobalTracker(); }

}  // namespace KUtils::Memory
