#pragma once
// The shared bodies of area lights in the ray-tracing scene: one unit
// rectangle ("UnitLightRect") and unit spheres ("UnitSphere") by segment
// count, made on first use and kept as long as the top-level structure.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kldx {

class BLASWrapper;
class TLASWrapper;

class LightUnitMeshes {
 public:
  explicit LightUnitMeshes(TLASWrapper& topLevel) : topLevel_(topLevel) {}

  // The 1 x 1 rectangle in the z = 0 plane; a new one is appended to
  // `newGeometries`, the load's structures still to build.
  BLASWrapper* unitRectangle(std::vector<BLASWrapper*>& newGeometries);
  // The sphere of radius 1 with `segments` segments (at least 3), filed
  // under the count asked for.
  BLASWrapper* unitSphere(std::vector<BLASWrapper*>& newGeometries, int32_t segments);
  // Whether the scene keeps `geometry` although no instance uses it.
  bool isUnitMesh(const BLASWrapper* geometry) const;

 private:
  TLASWrapper& topLevel_;
  BLASWrapper* rectangle_ = nullptr;
  std::unordered_map<int32_t, BLASWrapper*> spheres_;
  std::unordered_set<const BLASWrapper*> sphereSet_;
};

}  // namespace kldx
