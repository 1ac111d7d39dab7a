#pragma once
// The top level's side of converted nodes, and its form over the scene's
// top-level structure.

#include <cstdint>

#include "kldx/accel/tlas_instance.h"
#include "kutils/vector.h"

namespace kldx {

class BLASWrapper;
class TLASWrapper;

class NodeInstances {
 public:
  // The new instance's id; -1 when refused. `faceVisibilityList` is a
  // handle of the top level's face visibility lists, or none.
  virtual int32_t addInstance(BLASWrapper* blas, const KUtils::Transform& world, uint32_t flags,
                              const InstanceAttributes& attributes, uint64_t faceVisibilityList) = 0;
  // Clears every mask bit: the instance is in the scene but not seen.
  virtual void hideInstance(int32_t instance) = 0;

 protected:
  ~NodeInstances() = default;
};

class TopLevelNodeInstances final : public NodeInstances {
 public:
  explicit TopLevelNodeInstances(TLASWrapper& topLevel) : topLevel_(topLevel) {}
  int32_t addInstance(BLASWrapper* blas, const KUtils::Transform& world, uint32_t flags,
                      const InstanceAttributes& attributes, uint64_t faceVisibilityList) override;
  void hideInstance(int32_t instance) override;

 private:
  TLASWrapper& topLevel_;
};

}  // namespace kldx
