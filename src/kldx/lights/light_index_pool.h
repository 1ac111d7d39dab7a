#pragma once
// Which slots of the scene's light table are in use. Released indices are
// handed out again, last released first, before any fresh one; the table
// only grows until everything is released.

#include <cstddef>
#include <vector>

namespace kldx {

class LightIndexPool {
 public:
  // The index for a new light.
  int allocate();
  // Frees `index`. False, and nothing changes, for an index never handed
  // out or already free: a second release must not let two lights share
  // one slot.
  bool release(int index);
  // Frees every index and forgets the table's size.
  void releaseAll();

  bool isReleased(int index) const { return index < 0 || index >= slotCount() || released_[static_cast<size_t>(index)]; }
  int liveCount() const { return live_; }
  // The largest index handed out since the last releaseAll; -1 when none.
  int highestIndex() const { return highest_; }
  // The slots made so far: the table's count.
  int slotCount() const { return static_cast<int>(released_.size()); }

 private:
  std::vector<int> free_;
  std::vector<bool> released_;
  int live_ = 0;
  int highest_ = -1;
};

}  // namespace kldx
