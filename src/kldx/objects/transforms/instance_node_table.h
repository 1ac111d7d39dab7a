#pragma once
// The node that draws each top-level instance, indexed by the instance's id:
// the ids are dense (the top level hands freed ones out again), so a
// scatter's million copies cost four bytes each and no hashing to map and
// unmap.

#include <cstdint>
#include <vector>

#include "kldx/movable_uid.h"

namespace kldx {

class InstanceNodeTable {
 public:
  // Records the node unless the instance has one; negative ids are none.
  void insert(int32_t instance, MovableUID id) {
    if (instance < 0) return;
    const auto at = static_cast<size_t>(instance);
    if (at >= nodes_.size()) nodes_.resize(at + 1, kNone);
    if (nodes_[at] == kNone) nodes_[at] = id;
  }
  void erase(int32_t instance) {
    if (instance >= 0 && static_cast<size_t>(instance) < nodes_.size()) nodes_[static_cast<size_t>(instance)] = kNone;
  }
  // The instance's node, -1 for none.
  MovableUID find(int32_t instance) const {
    return instance >= 0 && static_cast<size_t>(instance) < nodes_.size() ? nodes_[static_cast<size_t>(instance)]
                                                                           : kNone;
  }
  void clear() { nodes_ = {}; }

 private:
  static constexpr MovableUID kNone = -1;
  std::vector<MovableUID> nodes_;
};

}  // namespace kldx
