// The closed meshes a scattering fog is limited to; the records and the
// rule of what lies inside are written in gpu/path/path_fog.h.
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "gpu/kernels.h"
#include "gpu/path/path_fog.h"
#include "gpu/path/path_tracer.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Where a ray crosses a triangle, and which way the triangle faces it.
struct Crossing {
  float t;
  bool front;
};

// How far past its edges a triangle still counts as crossed, in
// barycentric units: rounding must not let a ray slip between two
// triangles that share an edge or a corner. The triangles on both sides
// then count once (see `countedOnce`).
constexpr float kEdgeTolerance = 1e-5f;

// The ray's crossing of triangle (a, b, c) past its origin, either facing
// (the Moller-Trumbore test).
std::optional<Crossing> crossing(const float3& origin, const float3& direction, const std::array<float3, 3>& tri) {
  const float3 e1 = tri[1] - tri[0], e2 = tri[2] - tri[0];
  const float3 p = cross(direction, e2);
  const float det = dot(e1, p);
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const float inverse = 1.0f / det;
  const float3 s = origin - tri[0];
  const float u = dot(s, p) * inverse;
  if (u < -kEdgeTolerance || u > 1 + kEdgeTolerance) return std::nullopt;
  const float3 q = cross(s, e1);
  const float v = dot(direction, q) * inverse;
  if (v < -kEdgeTolerance || u + v > 1 + kEdgeTolerance) return std::nullopt;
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

// The crossings of one mesh, in order, each surface counted once: a ray
// through an edge or a corner meets every triangle there at the same
// distance facing the same way. (Two facing opposite ways, where it grazes
// the mesh's outline, both count: it leaves as it enters.)
void countedOnce(std::vector<Crossing>& crossings) {
  std::sort(crossings.begin(), crossings.end(), [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
  size_t kept = 0;
  for (const Crossing& c : crossings) {
    const float near = 1e-5f * std::max(1.0f, std::fabs(c.t));
    bool seen = false;
    for (size_t k = kept; k-- > 0 && c.t - crossings[k].t <= near;) seen = seen || crossings[k].front == c.front;
    if (!seen) crossings[kept++] = c;
  }
  crossings.resize(kept);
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

// The squared distance from `p` to the triangle: to its nearest point,
// found by the region of the triangle's plane `p` falls in.
float squaredTriangleDistance(const float3& p, const std::array<float3, 3>& tri) {
  const float3 &a = tri[0], &b = tri[1], &c = tri[2];
  const float3 ab = b - a, ac = c - a, ap = p - a;
  const auto squared = [](const float3& v) { return dot(v, v); };
  const float d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return squared(ap);
  const float3 bp = p - b;
  const float d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return squared(bp);
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return squared(ap - ab * (d1 / (d1 - d3)));
  const float3 cp = p - c;
  const float d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return squared(cp);
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return squared(ap - ac * (d2 / (d2 - d6)));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    return squared(bp - (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
  }
  const float denominator = va + vb + vc;
  if (!(denominator != 0)) return squared(ap);
  const float v = vb / denominator, w = vc / denominator;
  return squared(ap - ab * v - ac * w);
}

// The squared distance from `p` to the box; 0 inside it.
float squaredBoxDistance(const float3& p, const float3& low, const float3& high) {
  float sum = 0;
  for (int k = 0; k < 3; ++k) {
    const float d = std::max({low[k] - p[k], 0.0f, p[k] - high[k]});
    sum += d * d;
  }
  return sum;
}

// A direction that no mesh's edges are likely to lie along, for the
// crossings that tell whether a point lies inside.
const float3 kInsideProbe = normalize(float3{0.5773f, 0.6011f, 0.5528f});

}  // namespace

FogGizmoTriangle fogGizmoLightRecord(UINT gizmo, UINT objectId) {
  return {{std::bit_cast<float>(objectId), 0, 0}, {}, {}, (gizmo & kFogGizmoIndexMask) | kFogGizmoLight};
}

FogGizmoTriangle fogGizmoFadeRecord(UINT gizmo, float radius) {
  return {{radius, 0, 0}, {}, {}, (gizmo & kFogGizmoIndexMask) | kFogGizmoFade};
}

FogGizmos::FogGizmos(const std::vector<FogGizmoTriangle>& triangles) {
  std::map<UINT, Mesh> meshes;
  for (const FogGizmoTriangle& t : triangles) {
    if (t.gizmo & kFogGizmoLight) {
      Mesh& mesh = meshes[t.gizmo & kFogGizmoIndexMask];
      mesh.lights.push_back(std::bit_cast<UINT>(t.a.x));
      mesh.listsLights = true;
      continue;
    }
    if (t.gizmo & kFogGizmoFade) {
      if (std::isfinite(t.a.x) && t.a.x > 0) meshes[t.gizmo & kFogGizmoIndexMask].fade = t.a.x;
      continue;
    }
    const std::array<float3, 3> corners{t.a, t.b, t.c};
    if (std::all_of(corners.begin(), corners.end(), [](const float3& p) {
          return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        })) {
      meshes[t.gizmo].triangles.push_back(corners);
    }
  }
  for (auto& [gizmo, mesh] : meshes) {
    // Settings of a gizmo without triangles hold no fog.
    if (mesh.triangles.empty()) continue;
    buildTree(mesh);
    choosesLights_ = choosesLights_ || mesh.listsLights;
    fades_ = fades_ || mesh.fade > 0;
    meshes_.push_back(std::move(mesh));
  }
}

void FogGizmos::buildTree(Mesh& mesh) {
  // Leaves of a few triangles under boxes split at the median of the
  // triangles' middles along the longest side of their spread.
  constexpr UINT kLeafTriangles = 4;
  std::vector<std::array<float3, 3>>& tris = mesh.triangles;
  std::vector<float3> middles(tris.size());
  for (size_t k = 0; k < tris.size(); ++k) middles[k] = (tris[k][0] + tris[k][1] + tris[k][2]) * (1.0f / 3.0f);
  std::vector<UINT> order(tris.size());
  for (UINT k = 0; k < order.size(); ++k) order[k] = k;
  const auto build = [&](const auto& self, UINT first, UINT count) -> void {
    Node node;
    node.low = node.high = tris[order[first]][0];
    float3 spreadLow = middles[order[first]], spreadHigh = spreadLow;
    for (UINT k = first; k < first + count; ++k) {
      for (const float3& p : tris[order[k]]) {
        node.low = min(node.low, p);
        node.high = max(node.high, p);
      }
      spreadLow = min(spreadLow, middles[order[k]]);
      spreadHigh = max(spreadHigh, middles[order[k]]);
    }
    // Rounding must not let a crossing at a box's face fall outside it.
    for (int a = 0; a < 3; ++a) {
      const float pad = 1e-5f * std::max({1.0f, std::fabs(node.low[a]), std::fabs(node.high[a])});
      node.low[a] -= pad;
      node.high[a] += pad;
    }
    const size_t at = mesh.nodes.size();
    mesh.nodes.push_back(node);
    if (count <= kLeafTriangles) {
      mesh.nodes[at].first = first;
      mesh.nodes[at].count = count;
      return;
    }
    const float3 spread = spreadHigh - spreadLow;
    const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : spread.y >= spread.z ? 1 : 2;
    const UINT half = count / 2;
    std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
                     [&](UINT x, UINT y) { return middles[x][axis] < middles[y][axis]; });
    self(self, first, half);
    mesh.nodes[at].second = static_cast<UINT>(mesh.nodes.size());
    self(self, first + half, count - half);
  };
  if (tris.empty()) return;
  build(build, 0, static_cast<UINT>(tris.size()));
  std::vector<std::array<float3, 3>> sorted(tris.size());
  for (size_t k = 0; k < order.size(); ++k) sorted[k] = tris[order[k]];
  tris = std::move(sorted);
}

namespace {

// Every crossing of the mesh's triangles (under the tree `nodes`) ahead of
// the origin, each surface once, in order.
void meshCrossings(const std::vector<FogGizmos::TreeNode>& nodes, const std::vector<std::array<float3, 3>>& triangles,
                   const float3& origin, const float3& direction, std::vector<Crossing>& crossings) {
  crossings.clear();
  std::vector<UINT> stack(1, 0);
  while (!stack.empty()) {
    const FogGizmos::TreeNode& node = nodes[stack.back()];
    const UINT index = stack.back();
    stack.pop_back();
    if (!boxInterval(node.low, node.high, origin, direction)) continue;
    if (node.count == 0) {
      stack.push_back(node.second);
      stack.push_back(index + 1);
      continue;
    }
    for (UINT k = node.first; k < node.first + node.count; ++k) {
      if (const std::optional<Crossing> c = crossing(origin, direction, triangles[k])) crossings.push_back(*c);
    }
  }
  countedOnce(crossings);
}

}  // namespace

size_t FogGizmos::crossingsAhead(const Mesh& mesh, const float3& origin, const float3& direction) {
  std::vector<Crossing> crossings;
  meshCrossings(mesh.nodes, mesh.triangles, origin, direction, crossings);
  return crossings.size();
}

bool FogGizmos::contains(const Mesh& mesh, const float3& point) {
  const Node& root = mesh.nodes[0];
  return squaredBoxDistance(point, root.low, root.high) == 0 && crossingsAhead(mesh, point, kInsideProbe) % 2 == 1;
}

float FogGizmos::surfaceDistance(const Mesh& mesh, const float3& point, float limit) {
  float best = limit * limit;
  std::vector<UINT> stack(1, 0);
  while (!stack.empty()) {
    const Node& node = mesh.nodes[stack.back()];
    const UINT index = stack.back();
    stack.pop_back();
    if (squaredBoxDistance(point, node.low, node.high) >= best) continue;
    if (node.count == 0) {
      stack.push_back(node.second);
      stack.push_back(index + 1);
      continue;
    }
    for (UINT k = node.first; k < node.first + node.count; ++k) {
      best = std::min(best, squaredTriangleDistance(point, mesh.triangles[k]));
    }
  }
  return std::sqrt(best);
}

float FogGizmos::densityShare(const float3& point) const {
  float share = 0;
  for (const Mesh& m : meshes_) {
    if (share >= 1) break;
    if (!contains(m, point)) continue;
    share = m.fade > 0 ? std::max(share, surfaceDistance(m, point, m.fade) / m.fade) : 1.0f;
  }
  return std::min(share, 1.0f);
}

bool FogGizmos::scatters(const float3& point, UINT light) const {
  for (const Mesh& m : meshes_) {
    // A listed light that the scene has no record of matches none.
    if (m.listsLights && (light == kNoLightObject || std::find(m.lights.begin(), m.lights.end(), light) == m.lights.end()))
      continue;
    if (contains(m, point)) return true;
  }
  return false;
}

std::vector<FogSpan> FogGizmos::inside(const float3& origin, const float3& direction, float near, float far) const {
  std::vector<FogSpan> out;
  std::vector<Crossing> crossings;
  for (const Mesh& m : meshes_) {
    const std::optional<FogSpan> box = boxInterval(m.nodes[0].low, m.nodes[0].high, origin, direction);
    if (!box || box->far < near || box->near > far) continue;
    // Every crossing ahead counts, the ones past `far` too: their number
    // tells whether the origin lies inside.
    meshCrossings(m.nodes, m.triangles, origin, direction, crossings);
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
