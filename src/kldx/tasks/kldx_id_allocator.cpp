/*
 * Serves ids from a stack of released ones before creating new ones, keeping the in-use count and
 * high-water mark current.
 */
#include "kldx_id_allocator.h"

#include <algorithm>

namespace kldx {

int32_t IdAllocator::allocate() {
  ++inUse_;
  if (const int32_t n = freeIds_.count(); n > 0) {
    const int32_t id = freeIds_[n - 1];
    freeIds_.setCount(n - 1);
    highest_ = std::max(highest_, id);
    return id;
  }
  highest_ = nextId_;
  return nextId_++;
}

void IdAllocator::release(int32_t id) {
  freeIds_.append(id);
  --inUse_;
}

}  // namespace kldx
