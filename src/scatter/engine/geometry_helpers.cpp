/*
 * Computes corner tangents for a triangle and the far corners of a view pyramid. Tangents come
 * from one direction for the whole triangle, found through a chain of fallbacks, crossed with each
 * corner's normal.
 */
#include <algorithm>
#include <cmath>

#include "scatter/engine/engine_records.h"
#include "scatter/engine/vector_helpers.h"

namespace Harnel::Scatter {

namespace {

bool accepted(Dir b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z) && lengthSquared(b) >= 1e-16f;
}

bool tiny(Dir v) { return std::fabs(v.x) <= 1e-6f && std::fabs(v.y) <= 1e-6f && std::fabs(v.z) <= 1e-6f; }

}  // namespace

void Triangle::computeTangents(int uvChannel) {
  const auto& p = geometry.positions;
  // Zero (not accepted) unless a UV channel gives it.
  Dir b;
  if (uvChannel >= 0 && static_cast<size_t>(uvChannel) < channels.size()) {
    const auto& c = channels[static_cast<size_t>(uvChannel)];
    const Dir e1 = c[1] - c[0], e2 = c[2] - c[0];
    // For UVs (0,0), (1,0), (0,1) d is -1 and b becomes the edge from corner 0 to corner 2, along
    // which v grows.
    const float d = e1.y * e2.x - e2.y * e1.x;
    if (std::fabs(d) > 1e-6f) {
      b = normalised(((p[1] - p[0]) * e2.x - (p[2] - p[0]) * e1.x) * (1.0f / d));
    } else {
      const Dir e3 = c[2] - c[1];
      b = normalised(((p[2] - p[1]) * e1.x - (p[1] - p[0]) * e3.x) * (1.0f / (e1.x * e3.y - e3.x * e1.y)));
    }
  }
  if (!accepted(b)) {
    b = normalised((p[2] - p[0]) + (p[1] - p[0]));
    if (!accepted(b)) {
      const Dir n = geometry.normals[0] + geometry.normals[1] + geometry.normals[2];
      // Takes whichever of Z and X the summed normal leans on less, so the cross product below
      // does not vanish.
      b = std::fabs(n.x) >= std::fabs(n.z) ? Dir{0, 0, 1} : Dir{1, 0, 0};
    }
  }
  for (size_t k = 0; k < 3; ++k) {
    const Dir n = geometry.normals[k];
    Dir t = cross(b, n);
    // b may be parallel to this normal; a nonzero normal cannot be parallel to both Z and X.
    if (tiny(t)) t = cross(Dir{0, 0, 1}, n);
    if (tiny(t)) t = cross(Dir{1, 0, 0}, n);
    geometry.tangents[k] = t;
  }
}

std::array<Pos, 4> getPyramidOrCuboidCorners(float distance, float fieldOfView, float aspect, const AffineTm& tm) {
  // Staying below pi keeps the tangent finite and positive. A field of view of 90 degrees,
  // distance 10 and aspect 2 give w = 10, h = 5 and z = -10.
  const float f = std::clamp(fieldOfView, 1e-6f, 3.1415918f);
  const float reach = std::max(distance, 1e-6f);
  const float w = std::tan(f / 2) * reach;
  const float h = w / std::max(aspect, 1e-6f);
  const float z = -reach;
  return {tm.transformPoint({w, h, z}), tm.transformPoint({w, -h, z}), tm.transformPoint({-w, -h, z}),
          tm.transformPoint({-w, h, z})};
}

}  // namespace Harnel::Scatter
