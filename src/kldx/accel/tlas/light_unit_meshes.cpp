#include "light_unit_meshes.h"

#include <algorithm>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/primitive_meshes.h"
#include "tlas_wrapper.h"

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
  // The count comes from scene files and peers: counts past the mesh's
  // largest, and all counts below its least, share one entry each instead of
  // each adding a copy of the same sphere.
  segments = std::clamp(segments, 2, kMaxSphereSegments);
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
