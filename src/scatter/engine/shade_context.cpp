/*
 * Answers a map's questions about one shaded point from the fields filled in beforehand: its
 * position in world or object space, its place in the target's box, its map coordinates and its
 * triangle's ids. Object-space answers go through the stored inverse transform, and an unknown
 * space or bounds code stops.
 */
#include "scatter/engine/shade_context.h"

#include <algorithm>

#include "harnel/stop_exception.h"
#include "scatter/engine/mesh_scatter.h"

namespace Harnel::Scatter {

DPos ShadeContext::getPoint(int32_t space) const {
  Pos p;
  switch (space) {
    case 0:
    case 2: p = position; break;
    case 1:
    case 3: p = worldToObject.transformPoint(position); break;
    default: throwStopException("ScatterCore/shading/ShadeContext", 104);
  }
  return {p.x, p.y, p.z};
}

Dir ShadeContext::getBoxCoordinate() const {
  const Pos local = worldToObject.transformPoint(position);
  Dir coordinate;
  // The floor of 1e-6 keeps a flat box from dividing by zero. Nothing is clamped, so a point
  // outside the box gives values below 0 or above 1.
  for (int i = 0; i < 3; ++i) coordinate[i] = (local[i] - boundsMin[i]) / std::max(boundsMax[i] - boundsMin[i], 1e-6f);
  return coordinate;
}

Dir ShadeContext::getUVW(int32_t channel) const {
  if (uvw.empty()) return {};
  // With 3 channels, channel -1 gives (-1 + 3) % 3 = 2.
  const auto count = static_cast<int64_t>(uvw.size());
  // A negative channel counts back from the last, as the modulo of the
  // channel count does.
  return uvw[static_cast<size_t>(((int64_t{channel} % count) + count) % count)];
}

Optional<int32_t> ShadeContext::getIntAttribute(int32_t code) const {
  if (!triangle) return 0;
  if (code == 4) return triangle->ids[0];
  if (code == 0) return triangle->ids[1];
  return 0;
}

Box3 ShadeContext::getBounds(int32_t code) const {
  if (code == 0) return {boundsMin, boundsMax};
  if (code != 1) throwStopException("ScatterCore/shading/ShadeContext", 126);
  return OrientedBoundingBox({boundsMin, boundsMax}, objectToWorld).worldBounds();
}

}  // namespace Harnel::Scatter
