#include "kutils/storage/aligned_block.h"

#include "kutils/storage/memory.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace KUtils {
namespace {

constexpr uintptr_t kAlignment = 128;
// Room for the alignment and for the start of the block, which is kept in the
// 8 bytes just before the address handed out.
constexpr size_t kOverhead = 256;

}  // namespace

void* allocateCacheLineAligned(size_t size) {
  if (size > std::numeric_limits<size_t>::max() - kOverhead) return nullptr;
  void* start = Memory::allocate(size + kOverhead);
  if (!start) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(start) + sizeof(void*);
  auto* aligned = reinterpret_cast<char*>((first + kAlignment - 1) & ~(kAlignment - 1));
  std::memcpy(aligned - sizeof(void*), &start, sizeof(void*));
  return aligned;
}

void releaseCacheLineAligned(void* block) {
  if (!block) return;
  void* start;
  std::memcpy(&start, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  Memory::release(start);
}

}  // namespace KUtils
