#pragma once
// Targets built directly as the mesh scatter holds them, for the filters.
#include <vector>

#include "scatter/engine/limit_filters.h"

namespace filter_test {

using namespace Harnel;
using namespace Harnel::Scatter;

// One target of triangles given by their corners, with identity frames.
struct TargetTriangles {
  std::vector<DistributionObject> objects{1};
  std::vector<DistributionTriangle> triangles;

  TargetView view() const { return {objects, triangles}; }
  void add(Pos a, Pos b, Pos c, Dir normal = {0, 0, 1}) {
    DistributionTriangle& t = triangles.emplace_back();
    t.samplingGeometry.positions = {a, b, c};
    t.samplingGeometry.normals = {normal, normal, normal};
    t.currentGeometry = t.samplingGeometry;
  }
  // Moves the target by `offset`: geometry, frames and their inverses.
  void move(Dir offset) {
    for (DistributionTriangle& t : triangles) {
      for (Pos& p : t.samplingGeometry.positions) p = p + offset;
      t.currentGeometry = t.samplingGeometry;
    }
    objects[0].samplingFrame = AffineTm::translation(offset);
    objects[0].frame = objects[0].samplingFrame;
    objects[0].inverseFrame = AffineTm::translation(offset * -1.0f);
  }
};

inline InstanceData onTriangle(int32_t triangle, float u, float v, uint64_t id = 0) {
  InstanceData instance;
  instance.instanceId = id;
  instance.surfacePoint = TrianglePoint{triangle, u, v};
  return instance;
}

}  // namespace filter_test
