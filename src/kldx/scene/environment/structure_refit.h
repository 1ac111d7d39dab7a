#pragma once
// Refits bottom-level structures whose vertices moved in place; the frame
// update serves it, which then refits the top level over them.
#include <vector>

namespace kldx {

class BLASWrapper;

class StructureRefit {
 public:
  virtual ~StructureRefit() = default;
  virtual void refitBLASes(const std::vector<BLASWrapper*>& geometries) = 0;
};

}  // namespace kldx
