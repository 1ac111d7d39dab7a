/*
 * Creates the shared unit rectangle and the unit spheres, one per segment count, on first request
 * and hands back the same geometry afterwards. A geometry is added to the caller's list only in
 * the call that creates it.
 */
#include "kldx/lights/light_unit_meshes.h"

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas_wrapper.h"

namespace kldx {

BLASWrapper* LightUnitMeshes::unitRectangle(std::vector<BLASWrapper*>& newGeometries) {
  if (!rectangle_) {
    rectangle_ = topLevel_.createBLAS(KUtils::CharString("UnitLightRect"), nullptr);
    rectangle_->addRectangleGeometry(1, 1);
    newGeometries.push_back(rectangle_);
  }
  return rectangle_;
}

BLASWrapper* LightUnitMeshes::unitSphere(std::vector<BLASWrapper*>& newGeometries, int32_t segments) {
  // A reference into the map, so the assignment below also fills the cache.
  BLASWrapper*& sphere = spheres_[segments];
  if (!sphere) {
    sphere = topLevel_.createBLAS(KUtils::CharString("UnitSphere"), nullptr);
    sphere->addSphereGeometry(1, segments);
    newGeometries.push_back(sphere);
    sphereSet_.insert(sphere);
  }
  return sphere;
}

bool LightUnitMeshes::isUnitMesh(const BLASWrapper* geometry) const {
  return geometry && (geometry == rectangle_ || sphereSet_.contains(geometry));
}

}  // namespace kldx
