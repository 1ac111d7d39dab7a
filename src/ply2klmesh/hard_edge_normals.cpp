#include "hard_edge_normals.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

NormalPoint cross(const NormalPoint& a, const NormalPoint& b, const NormalPoint& c) {
  const NormalPoint u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const NormalPoint v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

float dot(const NormalPoint& a, const NormalPoint& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

NormalPoint unit(const NormalPoint& v) {
  const float length = std::sqrt(dot(v, v));
  return length > 0.0f ? NormalPoint{v[0] / length, v[1] / length, v[2] / length} : NormalPoint{0, 0, 0};
}

// The number of each point's place among the distinct point values: points
// of equal value share a number.
std::vector<int32_t> weldedPoints(const std::vector<NormalPoint>& points) {
  std::vector<int32_t> order(points.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return points[a] < points[b]; });
  std::vector<int32_t> welded(points.size());
  int32_t next = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || points[order[i]] != points[order[i - 1]]) ++next;
    welded[order[i]] = next;
  }
  return welded;
}

// The angle of face `face` at its corner on welded point `point`.
float cornerAngle(const std::vector<NormalPoint>& points, const std::vector<int32_t>& corners, size_t face,
                  const std::vector<int32_t>& welded, int32_t point) {
  for (size_t k = 0; k < 3; ++k) {
    if (welded[corners[3 * face + k]] != point) continue;
    const NormalPoint& at = points[corners[3 * face + k]];
    const NormalPoint& b = points[corners[3 * face + (k + 1) % 3]];
    const NormalPoint& c = points[corners[3 * face + (k + 2) % 3]];
    const NormalPoint u = unit({b[0] - at[0], b[1] - at[1], b[2] - at[2]});
    const NormalPoint v = unit({c[0] - at[0], c[1] - at[1], c[2] - at[2]});
    return std::acos(std::clamp(dot(u, v), -1.0f, 1.0f));
  }
  return 0.0f;
}

}  // namespace

std::vector<NormalPoint> hardEdgeNormals(const std::vector<NormalPoint>& points, const std::vector<int32_t>& corners,
                                         float angleDegrees) {
  const size_t faces = corners.size() / 3;
  std::vector<NormalPoint> facing(faces);
  for (size_t f = 0; f < faces; ++f)
    facing[f] = unit(cross(points[corners[3 * f]], points[corners[3 * f + 1]], points[corners[3 * f + 2]]));
  // The faces around each welded point, as offsets into one list.
  const std::vector<int32_t> welded = weldedPoints(points);
  const size_t distinct = welded.empty() ? 0 : static_cast<size_t>(*std::max_element(welded.begin(), welded.end())) + 1;
  std::vector<int32_t> start(distinct + 1, 0);
  for (const int32_t corner : corners) ++start[static_cast<size_t>(welded[corner]) + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<int32_t> around(corners.size());
  std::vector<int32_t> filled(start.begin(), start.end() - 1);
  for (size_t c = 0; c < corners.size(); ++c)
    around[static_cast<size_t>(filled[static_cast<size_t>(welded[corners[c]])]++)] = static_cast<int32_t>(c / 3);

  const float threshold = std::cos(std::clamp(angleDegrees, 0.0f, 180.0f) * 3.14159265f / 180.0f);
  std::vector<NormalPoint> normals(corners.size());
  for (size_t c = 0; c < corners.size(); ++c) {
    const size_t own = c / 3;
    const auto p = static_cast<size_t>(welded[corners[c]]);
    NormalPoint sum{0, 0, 0};
    for (int32_t k = start[p]; k < start[p + 1]; ++k) {
      const auto other = static_cast<size_t>(around[static_cast<size_t>(k)]);
      // A degenerate face takes all its neighbours; the others only those
      // within the angle (a tiny slack keeps coplanar faces together).
      const bool degenerate = facing[own] == NormalPoint{0, 0, 0};
      if (!degenerate && other != own && dot(facing[own], facing[other]) < threshold - 1e-6f) continue;
      // Weighted by the face's angle at the point, so that how a polygon
      // was cut into triangles does not tilt the normal.
      const float weight = cornerAngle(points, corners, other, welded, static_cast<int32_t>(p));
      for (int axis = 0; axis < 3; ++axis) sum[axis] += weight * facing[other][axis];
    }
    normals[c] = unit(sum);
  }
  return normals;
}
