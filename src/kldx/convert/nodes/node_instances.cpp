/*
 * Passes a converted node's instance and mask changes on to the top-level structure, which is held
 * by reference and must outlive this object.
 */
#include "node_instances.h"

#include "kldx/accel/tlas/tlas_wrapper.h"

namespace kldx {

namespace {
constexpr int kClearMaskBits = 2;
}  // namespace

int32_t TopLevelNodeInstances::addInstance(BLASWrapper* blas, const KUtils::Transform& world, uint32_t flags,
                                           const InstanceAttributes& attributes, uint64_t faceVisibilityList) {
  return topLevel_.addInstance(blas, &world, flags, &attributes, nullptr, faceVisibilityList);
}

void TopLevelNodeInstances::clearMaskBits(int32_t instance, uint8_t bits) {
  // Clearing bit 1 of a mask of 63 leaves 62.
  topLevel_.changeInstanceMask(instance, bits, kClearMaskBits);
}

}  // namespace kldx
