#pragma once
// The heap of the deliverable this copy of the utility library is built into.
// Deliverables of the "kelo" flavour take memory from the renderer core's
// services; those of the "crt" flavour from the C runtime heap. Values that
// cross deliverables (string blocks, table buffers) record the pair below and
// are always freed through it.

#include <cstddef>
#include <cstdint>

namespace KUtils {

class MemoryTrackerTagDataProvider;
class TagNameTable;

// The renderer core's process-wide memory tracker, as far as the utility
// library talks to it: tag-data providers register with it, and it receives
// the allocation-tag names gathered from worker threads (it reads the table
// during the call and keeps nothing of it).
class MemoryTracker {
 public:
  virtual void registerTagDataProvider(MemoryTrackerTagDataProvider* provider) = 0;
  virtual void unregisterTagDataProvider(MemoryTrackerTagDataProvider* provider) = 0;
  virtual void receiveTagNames(const TagNameTable& names) = 0;

 protected:
  ~MemoryTracker() = default;
};

}  // namespace KUtils

namespace KUtils::Memory {

using ReallocateFn = void* (*)(void* ptr, int64_t size);
using ReleaseFn = void (*)(void* ptr);

// This deliverable's reallocation function (null allocates; a size of 0 or
// less frees and returns null) and release function (null is accepted).
extern const ReallocateFn reallocate;
extern const ReleaseFn release;

void* allocate(size_t size);

uint32_t getDefaultAllocState();
void setDefaultAllocState(uint32_t state);
void getCurrentTag(uint64_t* tag);
void threadStart();
void threadEnd();
void setThreadData(void* data, const uint64_t* tag);
void* getThreadData();
// The process-wide memory tracker, or null (always null without the renderer core).
MemoryTracker* getGlobalTracker();

}  // namespace KUtils::Memory
