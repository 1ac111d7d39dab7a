/*
 * Rewrites scene meshes, point runs and visibility into the triangles, segments and bit masks the
 * scatter engine takes. Mesh triangles are transformed first, then given normals, texture
 * coordinates and tangents in that order, as the later steps read what the earlier ones filled.
 * Polygons are flattened to two dimensions, triangulated through a callback and lifted back. Runs
 * of points are checked against the array before use, and a run that does not fit gives an empty
 * result. Nothing is kept between calls; the mesh function appends to the caller's list, while the
 * others return a new one.
 */
#include "scatter/object/scatter_geometry_conversion.h"

#include <algorithm>
#include <cmath>

#include "assets/polygon_regions.h"
#include "scatter/engine/vector_helpers.h"

namespace kldx {

namespace {

using Harnel::Dir;
using Harnel::Scatter::normalised;

// The normal transform of `x`: its cofactor matrix, negated when it
// mirrors.
Harnel::AffineTm normalTransform(const Harnel::AffineTm& x) {
  const auto& r = x.rows;
  const auto at = [&](int i, int j) { return r[static_cast<size_t>(i)][static_cast<size_t>(j)]; };
  Harnel::AffineTm c;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Cyclic indices carry the cofactor signs, so no separate sign pattern is needed: entry (0,
      // 1) is r12·r20 - r10·r22.
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c.rows[static_cast<size_t>(i)][static_cast<size_t>(j)] = at(i1, j1) * at(i2, j2) - at(i1, j2) * at(i2, j1);
    }
    c.rows[static_cast<size_t>(i)][3] = 0;
  }
  const float det = at(0, 0) * c.rows[0][0] + at(0, 1) * c.rows[0][1] + at(0, 2) * c.rows[0][2];
  // The cofactor matrix is det times the inverse transpose, so a negative det would turn normals
  // round. Mirroring x, diag(-1, 1, 1), has cofactors diag(1, -1, -1); once negated, a normal
  // along x is mirrored and one along y stays.
  if (det < 0) {
    for (auto& row : c.rows)
      for (int j = 0; j < 3; ++j) row[static_cast<size_t>(j)] = -row[static_cast<size_t>(j)];
  }
  return c;
}

// A unit vector perpendicular to `n`.
Dir perpendicular(Dir n) {
  const float xz = n.x * n.x + n.z * n.z, xy = n.x * n.x + n.y * n.y;
  // The larger of the two projections is used, so the divisor is not tiny for a unit normal; (0,
  // 1, 0) gives (1, 0, 0), and so does a zero normal.
  if (xz > xy) return Dir{-n.z, 0, n.x} * (1.0f / std::sqrt(xz));
  return xy > 0 ? Dir{n.y, -n.x, 0} * (1.0f / std::sqrt(xy)) : Dir{1, 0, 0};
}

// One tangent for the three corners: the part of dP/du orthogonal to the
// first normal.
Dir legacyTangent(const Harnel::Scatter::Triangle& t) {
  const auto& p = t.geometry.positions;
  const auto& uv = t.channels[1];
  const Dir e1 = p[0] - p[2], e2 = p[1] - p[2];
  const float du1 = uv[0].x - uv[2].x, dv1 = uv[0].y - uv[2].y;
  const float du2 = uv[1].x - uv[2].x, dv2 = uv[1].y - uv[2].y;
  const float det = du1 * dv2 - du2 * dv1;
  const Dir n = t.geometry.normals[0];
  // Coordinates that span no area give no direction for u, and the division below would be by
  // zero.
  if (det == 0) return perpendicular(n);
  const Dir dpdu = (e1 * dv2 - e2 * dv1) * (1.0f / det);
  return normalised(dpdu - n * Harnel::dot(n, dpdu));
}

Dir uvIndependentTangent(Dir n) {
  // Near either pole the cross product with z shrinks to nothing, so a fixed tangent stands in.
  if (n.z > 0.999999f) return {1, 0, 0};
  if (n.z < -0.999999f) return {-1, 0, 0};
  return normalised(Harnel::cross(n, Dir{0, 0, 1}));
}

}  // namespace

void collectInstanceTriangles(const ScatterGatherContext& context, const ScatterInstanceMesh& mesh,
                              const std::optional<Harnel::AffineTm>& extra, std::vector<Harnel::Scatter::Triangle>& out,
                              ScatterBakeRect* request) {
  const Harnel::AffineTm swapped = context.swap.matrix() * (extra ? *extra : Harnel::AffineTm{});
  // Positions and normals need different matrices: under an uneven scale a normal sent through
  // `swapped` would no longer stand at right angles to its surface.
  const Harnel::AffineTm normals = normalTransform(swapped);

  // The planar mapping's box: the untransformed positions' bounds.
  Dir low{3.4e38f, 3.4e38f, 3.4e38f}, high{-3.4e38f, -3.4e38f, -3.4e38f};
  for (const ScatterMeshTriangle& t : mesh.triangles) {
    for (const KUtils::Vector& c : t.corners) {
      low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
      high = {std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
    }
  }
  const Dir extent = high - low;
  const auto span = [](float e) { return e > 1e-6f ? e : 1.0f; };
  const float ex = span(extent.x), ey = span(extent.y), ez = span(extent.z);
  const auto planar = [&](const KUtils::Vector& p) -> Dir {
    const Dir d = toDir(p) - low;
    // Flat in y, the box would give a constant v, so z takes y's place; flat in x, z takes x's
    // place as u.
    if (extent.y < 1e-6f) return {d.x / ex, d.z / ey, d.y / ez};
    if (extent.x < 1e-6f) return {d.z / ex, d.y / ey, d.x / ez};
    return {d.x / ex, d.y / ey, d.z / ez};
  };
  const auto grow = [&](Dir uv) {
    if (!request) return;
    request->minU = std::min(request->minU, uv.x);
    request->maxU = std::max(request->maxU, uv.x);
    request->minV = std::min(request->minV, uv.y);
    request->maxV = std::max(request->maxV, uv.y);
  };

  const int32_t n = static_cast<int32_t>(mesh.triangles.size());
  const size_t first = out.size();
  // Growing the list once up front keeps the reference `t` valid through the loop and leaves
  // earlier entries in place.
  out.resize(first + mesh.triangles.size());
  for (size_t k = 0; k < mesh.triangles.size(); ++k) {
    const ScatterMeshTriangle& source = mesh.triangles[k];
    Harnel::Scatter::Triangle& t = out[first + k];
    auto& g = t.geometry;
    for (size_t c = 0; c < 3; ++c) g.positions[c] = swapped.transformPoint(toDir(source.corners[c]));
    if (source.hasNormals) {
      for (size_t c = 0; c < 3; ++c) g.normals[c] = normalised(normals.transformDir(toDir(source.normals[c])));
    } else {
      // Taken from the transformed positions, so no normal matrix applies; a triangle without area
      // has no direction and keeps a zero normal.
      const Dir facet = Harnel::cross(g.positions[1] - g.positions[0], g.positions[2] - g.positions[0]);
      const Dir unit = Harnel::Scatter::lengthSquared(facet) > 0 ? normalised(facet) : facet;
      g.normals = {unit, unit, unit};
    }
    t.channels.assign(2, {});
    for (size_t c = 0; c < 3; ++c) {
      t.channels[0][c] = planar(source.corners[c]);
      t.channels[1][c] = source.hasUvs ? toDir(source.uvw[c]) : t.channels[0][c];
      // The rectangle follows the coordinates the maps will be read with: planar ones when asked
      // for or when the mesh has no others.
      grow(context.planarMapping || !source.hasUvs ? t.channels[0][c] : t.channels[1][c]);
    }
    if (context.tangentMode == kTangentsLegacy) {
      // Reads the positions, the first normal and channel 1, which must all be filled by now.
      const Dir tangent = legacyTangent(t);
      g.tangents = {tangent, tangent, tangent};
    } else if (context.tangentMode == kTangentsUvIndependent) {
      for (size_t c = 0; c < 3; ++c) g.tangents[c] = uvIndependentTangent(g.normals[c]);
    } else {
      t.computeTangents(1);
    }
    t.ids = {source.materialId, n};
  }
}

std::vector<Harnel::Scatter::SplineSegmentPoints> buildSegments(const ScatterAxisSwap& swap,
                                                                std::span<const KUtils::Vector> points,
                                                                int32_t count, int32_t first) {
  std::vector<Harnel::Scatter::SplineSegmentPoints> segments;
  if (count < 2 || first < 0 || points.size() < static_cast<size_t>(first) + static_cast<size_t>(count)) {
    return segments;
  }
  segments.reserve(static_cast<size_t>(count - 1));
  for (int32_t i = 0; i + 1 < count; ++i) {
    segments.emplace_back(swap.in(toDir(points[static_cast<size_t>(first + i)])),
                          swap.in(toDir(points[static_cast<size_t>(first + i + 1)])));
  }
  return segments;
}

std::vector<Harnel::Scatter::Triangle> triangulatePolygon(std::span<const KUtils::Vector> points, int32_t count,
                                                          int32_t first, bool normaliseWinding,
                                                          const ScatterAxisSwap& swap, int32_t axis) {
  std::vector<Harnel::Scatter::Triangle> out;
  if (count < 3 || first < 0 || points.size() < static_cast<size_t>(first) + static_cast<size_t>(count)) return out;
  axis = std::clamp(axis, 0, 2);
  PolygonPoints outline;
  outline.reserve(static_cast<size_t>(count) + 1);
  for (int32_t i = 0; i < count; ++i) {
    const KUtils::Vector& p = points[static_cast<size_t>(first + i)];
    outline.push_back(axis == 0 ? PolygonPoint{p.z, p.y} : axis == 1 ? PolygonPoint{p.x, p.z} : PolygonPoint{p.x, p.y});
  }
  const PolygonPoint start = outline.front();
  const PolygonPoint end = outline.back();
  // The closing point is added before the area is measured, and room for it was reserved above.
  if (std::hypot(end.x - start.x, end.y - start.y) >= 1e-6) outline.push_back(start);
  const bool mirrored = normaliseWinding && polygonDoubledArea(outline) > 0;
  if (mirrored) {
    // Negating x reverses the turn; emitTriangle negates it back, so the triangles land on the
    // original outline.
    for (PolygonPoint& p : outline) p.x = -p.x;
  }
  struct Collect final : TriCallback {
    Collect(std::vector<Harnel::Scatter::Triangle>& out, const ScatterAxisSwap& swap, int32_t axis, bool mirrored)
        : out(out), swap(swap), axis(axis), mirrored(mirrored) {}
    void emitTriangle(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c) override {
      Harnel::Scatter::Triangle& t = out.emplace_back();
      const PolygonPoint* corners[3] = {&a, &b, &c};
      for (size_t k = 0; k < 3; ++k) {
        const auto u = static_cast<float>(mirrored ? -corners[k]->x : corners[k]->x);
        const auto v = static_cast<float>(corners[k]->y);
        // Undoes the projection: the two kept coordinates go back to their own axes and the
        // dropped one becomes 0.
        const Dir p = axis == 0 ? Dir{0, v, u} : axis == 1 ? Dir{u, 0, v} : Dir{u, v, 0};
        t.geometry.positions[k] = swap.in(p);
      }
    }
    std::vector<Harnel::Scatter::Triangle>& out;
    const ScatterAxisSwap& swap;
    int32_t axis;
    bool mirrored;
  } collect(out, swap, axis, mirrored);
  triangulatePolygonRegions(outline, collect);
  return out;
}

std::vector<uint32_t> visibleTriangleMask(int32_t triangles, const std::function<bool(int32_t)>& visible) {
  // Rounds up to whole words: 33 triangles take two, and a negative count takes none.
  std::vector<uint32_t> words(static_cast<size_t>((std::max(triangles, 0) + 31) / 32), 0u);
  bool any = false;
  for (int32_t m = 0; m < triangles; ++m) {
    if (!visible(m)) continue;
    // Triangle 33 sets bit 30 of word 1.
    words[static_cast<size_t>(m / 32)] |= 1u << (31 - m % 32);
    any = true;
  }
  if (!any) words.clear();
  return words;
}

}  // namespace kldx
