// Allocator flavour of the deliverables that use the C runtime heap. There is
// no renderer core here: allocation tags and the state word do nothing, and
// the per-thread data only remembers what was last set on the thread; there
// is no memory tracker.
#include "kutils/storage/memory.h"

#include <cstdlib>

namespace KUtils::Memory {
namespace {

void* crtReallocate(void* ptr, int64_t size) {
  if (size <= 0) {
    std::free(ptr);
    return nullptr;
  }
  return std::realloc(ptr, static_cast<size_t>(size));
}

void crtRelease(void* ptr) { std::free(ptr); }

thread_local void* t_threadData = nullptr;

}  // namespace

const ReallocateFn reallocate = &crtReallocate;
const ReleaseFn release = &crtRelease;

void* allocate(size_t size) { return std::malloc(size == 0 ? 1 : size); }

uint32_t getDefaultAllocState() { return 0; }
void setDefaultAllocState(uint32_t) {}
void getCurrentTag(uint64_t* tag) {
  if (tag) *tag = 0;
}
void threadStart() {}
void threadEnd() { t_threadData = nullptr; }
void setThreadData(void* data, const uint64_t*) { t_threadData = data; }
void* getThreadData() { return t_threadData; }
MemoryTracker* getGlobalTracker() { return nullptr; }

}  // namespace KUtils::Memory
