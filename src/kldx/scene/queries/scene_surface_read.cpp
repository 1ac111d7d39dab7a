// The scene's surface read: what the query rays hit under pixels, with the
// hit triangle found again on the CPU for its normal and its corners. The
// query rays report the instance, the geometry's index in its structure and
// the triangle; the structure's upload copies hold the vertices.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/blas_triangle_iterator.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/scene/queries/scene_queries.h"
#include "kldx/scene/records/scene_roles.h"

namespace kldx {

namespace {

constexpr int32_t kSurfaceReadMaxPixels = 32;

using TriangleCorners = std::array<KUtils::Vector, 3>;

KUtils::Vector surfaceTransformed(const KUtils::Transform& t, const KUtils::Vector& p) { return t.m * p + t.offset; }

KUtils::Transform geometryTransformOf(const BLASGeometry& g) {
  const GeometryTransform& f = g.transform;
  return {{{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}}, {f[9], f[10], f[11]}};
}

// Triangle `triangle` of the structure's geometry at build index `index`,
// in the structure's space.
std::optional<TriangleCorners> structureTriangle(const BLASWrapper& blas, int32_t index, int32_t triangle) {
  const std::vector<BLASGeometry*>& order = blas.buildOrder();
  if (index < 0 || triangle < 0 || static_cast<size_t>(index) >= order.size() || !order[static_cast<size_t>(index)])
    return std::nullopt;
  BLASTriangleIterator it(blas);
  for (int32_t k = 0; k <= index; ++k) {
    if (!it.next()) return std::nullopt;
  }
  const auto first = static_cast<size_t>(triangle) * 3;
  if (first + 2 >= it.indices.size()) return std::nullopt;
  const KUtils::Transform local = geometryTransformOf(*order[static_cast<size_t>(index)]);
  TriangleCorners corners;
  for (size_t c = 0; c < 3; ++c) {
    float p[3];
    if (!it.position(it.indices[first + c], p)) return std::nullopt;
    corners[c] = surfaceTransformed(local, {p[0], p[1], p[2]});
  }
  return corners;
}

float planeDistance(const TriangleCorners& t, const KUtils::Vector& point) {
  const KUtils::Vector n = KUtils::cross(t[1] - t[0], t[2] - t[0]);
  const float l = KUtils::length(n);
  return l > 0.0f ? std::fabs(KUtils::dot(point - t[0], n)) / l : std::numeric_limits<float>::infinity();
}

// The world corners of a triangle of an instance's structure: the
// geometry at `geometryIndex` in build order; of a structure built in
// parts, the part whose triangle lies nearest `near`.
std::optional<TriangleCorners> surfaceTriangle(const TLASWrapper* top, int32_t instance, int32_t geometryIndex,
                                               int32_t triangle, const KUtils::Vector& near) {
  BLASWrapper* blas = top ? top->getInstanceGeometry(instance) : nullptr;
  KUtils::Transform world;
  if (!blas || !top->getInstanceWorldTransform(instance, world)) return std::nullopt;
  // A structure built in parts traces each part as its own instance, which
  // the hit does not name: of the parts' triangles with these indices the
  // one whose plane holds the hit point is the one hit.
  std::vector<BLASWrapper*> parts{blas};
  top->getChildBLASes(blas, parts);
  std::optional<TriangleCorners> best;
  float bestDistance = std::numeric_limits<float>::infinity();
  for (const BLASWrapper* part : parts) {
    std::optional<TriangleCorners> corners = structureTriangle(*part, geometryIndex, triangle);
    if (!corners) continue;
    for (KUtils::Vector& c : *corners) c = surfaceTransformed(world, c);
    const float d = planeDistance(*corners, near);
    if (!best || d < bestDistance) {
      best = corners;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace

std::vector<SurfaceHitRecord> SceneRayQueries::readSurfaceHits(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  std::vector<SceneHitRecord> records;
  const int64_t pixels = (int64_t{x1} - x0 + 1) * (int64_t{y1} - y0 + 1);
  if (x1 < x0 || y1 < y0 || pixels > kSurfaceReadMaxPixels || !queryRegion(records, x0, x1, y0, y1, 0))
    return {};
  std::vector<SurfaceHitRecord> hits;
  hits.reserve(records.size());
  for (const SceneHitRecord& r : records) {
    SurfaceHitRecord hit;
    hit.direction = {r.direction[0], r.direction[1], r.direction[2]};
    hit.distance = r.distance;
    if (r.instance >= 0) {
      hit.instance = r.instance;
      hit.subGeometry = r.geometry;
      hit.triangle = r.primitive;
      const TLASWrapper* top = roles_.loadStructures;
      const BLASWrapper* blas = top ? top->getInstanceGeometry(r.instance) : nullptr;
      hit.geometry = blas ? blas->id() : -1;
      const KUtils::Vector point{r.position[0], r.position[1], r.position[2]};
      hit.origin = point - hit.direction * hit.distance;
      if (const std::optional<TriangleCorners> t = surfaceTriangle(top, r.instance, r.geometry, r.primitive, point)) {
        KUtils::Vector n = KUtils::cross((*t)[1] - (*t)[0], (*t)[2] - (*t)[0]);
        const float l = KUtils::length(n);
        if (l > 0.0f) n = n / l;
        // The side the ray came from, whatever the winding.
        hit.normal = KUtils::dot(n, hit.direction) > 0.0f ? -n : n;
      }
    }
    hits.push_back(hit);
  }
  return hits;
}

bool SceneRayQueries::hitTriangle(const SurfaceHitRecord& hit, std::array<KUtils::Vector, 3>& corners) const {
  if (hit.instance < 0) return false;
  const KUtils::Vector near = hit.direction * hit.distance + hit.origin.value_or(renderCamera_->transform.offset);
  const std::optional<TriangleCorners> t =
      surfaceTriangle(roles_.loadStructures, hit.instance, hit.subGeometry, hit.triangle, near);
  if (!t) return false;
  corners = *t;
  return true;
}

}  // namespace kldx
