/*
 * Hands out table slots from a stack of freed indices: after 0, 1 and 2 are allocated and 1, then
 * 0, released, the next three are 0, 1 and 3.
 */
#include "kldx/lights/light_index_pool.h"

#include <algorithm>

namespace kldx {

int LightIndexPool::allocate() {
  ++live_;
  int index = 0;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    // The count is read before the push, so it is the new slot's index.
    index = slotCount();
    released_.push_back(true);
  }
  highest_ = std::max(highest_, index);
  released_[static_cast<size_t>(index)] = false;
  return index;
}

bool LightIndexPool::release(int index) {
  if (isReleased(index)) return false;
  released_[static_cast<size_t>(index)] = true;
  free_.push_back(index);
  --live_;
  return true;
}

void LightIndexPool::releaseAll() {
  free_.clear();
  released_.clear();
  live_ = 0;
  highest_ = -1;
}

}  // namespace kldx
