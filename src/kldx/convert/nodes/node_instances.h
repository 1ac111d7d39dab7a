#pragma once
// The top level's side of converted nodes, and its form over the scene's
// top-level structure.

#include <cstdint>

#include "kldx/accel/tlas_instance.h"
#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;
class TLASWrapper;

class NodeInstances {
 public:
  // The new instance's id; -1 when refused. `faceVisibilityList` is a
  // handle of the top level's face visibility lists, or none.
  virtual int32_t addInstance(BLASWrapper* blas, const KUtils::Transform& world, uint32_t flags,
                              const InstanceAttributes& attributes, uint64_t faceVisibilityList) = 0;
  // The visibility bits of an instance's mask: all of them, and the bit
  // camera rays test.
  static constexpr uint8_t kAllRays = 63, kCameraRays = 1;
  // Clears `bits` of the instance's mask: the rays that test them no longer
  // see it (with kAllRays it is in the scene but not seen).
  virtual void clearMaskBits(int32_t instance, uint8_t bits) = 0;

 protected:
  ~NodeInstances() = default;
};

class TopLevelNodeInstances final : public NodeInstances {
 public:
  explicit TopLevelNodeInstances(TLASWrapper& topLevel) : topLevel_(topLevel) {}
  int32_t addInstance(BLASWrapper* blas, const KUtils::Transform& world, uint32_t flags,
                      const InstanceAttributes& attributes, uint64_t faceVisibilityList) override;
  void clearMaskBits(int32_t instance, uint8_t bits) override;

 private:
  TLASWrapper& topLevel_;
};

}  // namespace kldx
