/*
 * Heap calls go to the C library's malloc, realloc and free, and process-wide atomics count them
 * for memGetStats. The data and tag set through memSetThreadData belong to the calling thread,
 * while the default-allocation state and the tracker are shared by all threads.
 */
#include "kelo/memory.h"

#include <atomic>
#include <cstdlib>

namespace kelo {
namespace {

std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_reallocations{0};
std::atomic<uint64_t> g_releases{0};
std::atomic<uint32_t> g_defaultAllocState{0};
std::atomic<KUtils::MemoryTracker*> g_tracker{nullptr};

struct ThreadMemory {
  void* data = nullptr;
  uint64_t tag = 0;
};
thread_local ThreadMemory t_memory;

}  // namespace

void* memAlloc(size_t size) {
  // malloc(0) may answer null, which would look like a failure, so a size of 0 asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* memRealloc(void* ptr, int64_t size) {
  if (size <= 0) {
    memFree(ptr);
    return nullptr;
  }
  if (!ptr) return memAlloc(static_cast<size_t>(size));
  // On failure the old block stays valid and still belongs to the caller, unlike the null answered
  // above, where the block is gone.
  void* p = std::realloc(ptr, static_cast<size_t>(size));
  if (p) g_reallocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void memFree(void* ptr) {
  if (!ptr) return;
  g_releases.fetch_add(1, std::memory_order_relaxed);
  std::free(ptr);
}

uint32_t memGetDefaultAllocState() { return g_defaultAllocState.load(); }
void memSetDefaultAllocState(uint32_t state) { g_defaultAllocState.store(state); }

void memGetCurrentTag(uint64_t* tag) {
  if (tag) *tag = t_memory.tag;
}

void memThreadStart() {}
void memThreadEnd() { t_memory = ThreadMemory{}; }

void memSetThreadData(void* data, const uint64_t* tag) {
  t_memory.data = data;
  t_memory.tag = tag ? *tag : 0;
}

void* memGetThreadData() { return t_memory.data; }

KUtils::MemoryTracker* memGetGlobalTracker() { return g_tracker.load(); }
void memSetGlobalTracker(KUtils::MemoryTracker* tracker) { g_tracker.store(tracker); }

MemStats memGetStats() {
  return {g_allocations.load(), g_reallocations.load(), g_releases.load()};
}

}  // namespace kelo
