// The closed meshes a scattering fog is limited to; the records and the
// rule of what lies inside are written in gpu/path_fog.h.
#include <algorithm>
#include <cmath>
#include <map>

#include "gpu/kernels.h"
#include "gpu/path_fog.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Where a ray crosses a triangle, and which way the triangle faces it.
struct Crossing {
  float t;
  bool front;
};

// The ray's crossing of triangle (a, b, c) past its origin, either facing
// (the Moller-Trumbore test, its edges inclusive).
std::optional<Crossing> crossing(const float3& origin, const float3& direction, const std::array<float3, 3>& tri) {
  const float3 e1 = tri[1] - tri[0], e2 = tri[2] - tri[0];
  const float3 p = cross(direction, e2);
  const float det = dot(e1, p);
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const float inverse = 1.0f / det;
  const float3 s = origin - tri[0];
  const float u = dot(s, p) * inverse;
  if (u < 0 || u > 1) return std::nullopt;
  const float3 q = cross(s, e1);
  const float v = dot(direction, q) * inverse;
  if (v < 0 || u + v > 1) return std::nullopt;
  const float t = dot(e2, q) * inverse;
  if (!(t > 0)) return std::nullopt;
  return Crossing{t, det < 0};
}

// The interval [enter, leave] of distances along the ray inside the box;
// none when the ray passes it by.
std::optional<FogSpan> boxInterval(const float3& low, const float3& high, const float3& origin,
                                   const float3& direction) {
  float enter = 0, leave = INFINITY;
  for (int k = 0; k < 3; ++k) {
    if (direction[k] == 0) {
      if (origin[k] < low[k] || origin[k] > high[k]) return std::nullopt;
      continue;
    }
    const float inverse = 1.0f / direction[k];
    float t0 = (low[k] - origin[k]) * inverse, t1 = (high[k] - origin[k]) * inverse;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  if (enter > leave) return std::nullopt;
  return FogSpan{enter, leave};
}

// Adds `span` to the ordered, separate spans of `out`, merging it with
// those it touches.
void addSpan(std::vector<FogSpan>& out, FogSpan span) {
  std::vector<FogSpan> merged;
  merged.reserve(out.size() + 1);
  bool placed = false;
  for (const FogSpan& s : out) {
    if (s.far < span.near) {
      merged.push_back(s);
    } else if (span.far < s.near) {
      if (!placed) merged.push_back(span);
      placed = true;
      merged.push_back(s);
    } else {
      span = {std::min(span.near, s.near), std::max(span.far, s.far)};
    }
  }
  if (!placed) merged.push_back(span);
  out = std::move(merged);
}

}  // namespace

FogGizmos::FogGizmos(const std::vector<FogGizmoTriangle>& triangles) {
  std::map<UINT, Mesh> meshes;
  for (const FogGizmoTriangle& t : triangles) {
    const std::array<float3, 3> corners{t.a, t.b, t.c};
    if (!std::all_of(corners.begin(), corners.end(), [](const float3& p) {
          return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        })) {
      continue;
    }
    const auto [at, fresh] = meshes.try_emplace(t.gizmo);
    Mesh& m = at->second;
    if (fresh) m.low = m.high = t.a;
    for (const float3& p : corners) {
      m.low = min(m.low, p);
      m.high = max(m.high, p);
    }
    m.triangles.push_back(corners);
  }
  for (auto& [gizmo, mesh] : meshes) meshes_.push_back(std::move(mesh));
}

std::vector<FogSpan> FogGizmos::inside(const float3& origin, const float3& direction, float near, float far) const {
  std::vector<FogSpan> out;
  std::vector<Crossing> crossings;
  for (const Mesh& m : meshes_) {
    const std::optional<FogSpan> box = boxInterval(m.low, m.high, origin, direction);
    if (!box || box->far < near || box->near > far) continue;
    crossings.clear();
    for (const std::array<float3, 3>& tri : m.triangles) {
      if (const std::optional<Crossing> c = crossing(origin, direction, tri)) crossings.push_back(*c);
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
    // A ray through an edge or a corner meets each triangle there at the
    // same distance facing the same way: one crossing.
    const auto same = [](const Crossing& x, const Crossing& y) {
      return x.front == y.front && std::fabs(x.t - y.t) <= 1e-6f * std::max(1.0f, std::fabs(x.t));
    };
    crossings.erase(std::unique(crossings.begin(), crossings.end(), same), crossings.end());
    // An odd count ahead: the origin lies inside.
    bool in = crossings.size() % 2 == 1;
    float from = 0;
    for (const Crossing& c : crossings) {
      if (in) {
        const FogSpan span{std::max(from, near), std::min(c.t, far)};
        if (span.far > span.near) addSpan(out, span);
      }
      in = !in;
      from = c.t;
    }
  }
  return out;
}

std::shared_ptr<const FogGizmos> boundFogGizmos(const Bindings& b, UINT reg) {
  const UINT64 count = b.bufferElements(kSrv, reg);
  if (count == 0) return nullptr;
  std::vector<FogGizmoTriangle> triangles(count);
  for (UINT64 k = 0; k < count; ++k) triangles[k] = b.load<FogGizmoTriangle>(kSrv, reg, k);
  return std::make_shared<const FogGizmos>(triangles);
}

}  // namespace gpu::shaders
