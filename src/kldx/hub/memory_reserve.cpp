#include "kldx/hub/memory_reserve.h"

#include <new>

namespace kldx {

MemoryReserve::MemoryReserve(size_t bytes) : bytes_(bytes) { retake(); }

void MemoryReserve::retake() {
  // A block this large is mapped on its own, so freeing it hands the room
  // back to the whole process at once.
  if (!block_) block_.reset(::operator new(bytes_, std::nothrow));
}

void MemoryReserve::Free::operator()(void* block) const { ::operator delete(block); }

}  // namespace kldx
