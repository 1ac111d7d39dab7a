/*
 * Turns a point's distance to flattened spline and mesh areas into include and exclude factors,
 * and removes, scales or trims instances by them. The constructor projects the modifiers along
 * their axes and builds one tree per modifier, so index i names a modifier, its projected shapes
 * and its tree alike. evaluateAreas projects the point again for each modifier, gets a distance
 * from splineDistance or meshDistance, and folds it into AreaFactors through combine.
 * filterOrModify applies the result to a whole instance, while resolveOptionalEdgeTrimming hands
 * the same evaluation to the solver as a test for single positions.
 */
#include "scatter/engine/include_exclude.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "harnel/stop_exception.h"

namespace Harnel::Scatter {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kTiny = 0.000001f;

Vector2 minus(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
float dot2(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
std::array<float, 2> asArray(Vector2 v) { return {v.x, v.y}; }

Bvh2::Box boxOf(std::initializer_list<Vector2> points) {
  Bvh2::Box box = Bvh2::Box::empty();
  for (const Vector2 p : points) box.extend({asArray(p), asArray(p)});
  return box;
}

float segmentDistanceSquared(Vector2 q, Vector2 start, Vector2 delta) {
  const float length = std::sqrt(dot2(delta, delta));
  const Vector2 e{delta.x / length, delta.y / length};
  const Vector2 w = minus(q, start);
  const float k = dot2(w, e);
  // Beyond either end the nearer end point decides: with start (0,0), delta (4,0) and q (6,0), k
  // is 6 and the result is min(36, 4) = 4. The negated test also catches the NaN k of a
  // zero-length segment, which is thus measured as a point.
  if (k > length + kTiny || !(k >= -kTiny)) {
    const Vector2 toEnd = minus(q, {start.x + delta.x, start.y + delta.y});
    return std::min(dot2(w, w), dot2(toEnd, toEnd));
  }
  const Vector2 off = minus(q, {start.x + k * e.x, start.y + k * e.y});
  return dot2(off, off);
}

// The perpendicular distance to the edge a-b where the foot lies on it.
float edgeDistanceSquared(Vector2 q, Vector2 a, Vector2 b) {
  const Vector2 delta = minus(b, a);
  const float length = std::sqrt(dot2(delta, delta));
  const Vector2 e{delta.x / length, delta.y / length};
  const float k = dot2(minus(q, a), e);
  // Infinity means this edge has no say. A zero-length edge ends here too, through its NaN k;
  // triangleBoundaryDistanceSquared still covers it by measuring the corners.
  if (!(k >= -kTiny && k <= length + kTiny)) return kInfinity;
  const Vector2 off = minus(q, {a.x + k * e.x, a.y + k * e.y});
  return dot2(off, off);
}

float triangleBoundaryDistanceSquared(Vector2 q, const SearchTriangle2& t) {
  float best = std::min(
      {edgeDistanceSquared(q, t.v0, t.v1), edgeDistanceSquared(q, t.v1, t.v2), edgeDistanceSquared(q, t.v2, t.v0)});
  for (const Vector2 v : {t.v0, t.v1, t.v2}) best = std::min(best, dot2(minus(q, v), minus(q, v)));
  return best;
}

}  // namespace

// Operation 0 fades from 1 at falloffNear to 0 at falloffFar, and operation 1 rises the other way.
// With near 2, far 6 and d 3 they give 0.75 and 0.25. Infinite distances are valid input: minus
// infinity, meaning inside a mesh, clamps to 1 for operation 0 and to 0 for operation 1.
float modifierFalloff(const AreaModifier& modifier, float d) {
  float x = 0;
  const float band = modifier.falloffFar - modifier.falloffNear;
  switch (modifier.operation) {
    case 0:
      x = (modifier.falloffFar - d) / band;
      break;
    case 1:
      x = (d - modifier.falloffNear) / band;
      break;
    default:
      throwStopException("ScatterCore/ScatterCore", 153);
  }
  // A band of no width gives NaN at its border, which counts as 0.
  return !(x > 0) ? 0.0f : std::min(x, 1.0f);
}

Vector2 project(Pos x, uint8_t axis) {
  switch (axis) {
    case 0:
      return {x.y, x.z};
    case 1:
      return {x.x, x.z};
    default:
      return {x.x, x.y};
  }
}

bool tolerantPointInTriangle(Vector2 q, const SearchTriangle2& t) {
  const Vector2 e1 = minus(t.v1, t.v0), e2 = minus(t.v2, t.v0), w = minus(q, t.v0);
  const float e11 = dot2(e1, e1), e22 = dot2(e2, e2), e12 = dot2(e1, e2);
  const float den = e22 * e11 - e12 * e12;
  // A triangle whose projection has no area, such as one seen edge-on, contains nothing; without
  // this test the divisions below would be by zero.
  if (den == 0 || std::isnan(den)) return false;
  // s and u are the weights of v1 and v2. For the triangle (0,0), (4,0), (0,4) and q (1,1), den is
  // 256 and both weights are 0.25, so q is inside.
  const float s = (e22 * dot2(w, e1) - e12 * dot2(w, e2)) / den;
  const float u = (e11 * dot2(w, e2) - e12 * dot2(w, e1)) / den;
  return std::min(s, u) > -0.000999f && std::max(s, u) < 1.000999f && s + u < 1.000999f;
}

IncludeExcludeFilter::IncludeExcludeFilter(std::span<const DistributionTriangle> triangles,
                                           std::vector<SplineModifier> splineModifiers,
                                           std::vector<MeshModifier> meshModifiers,
                                           SharedPtr<const EdgeTrimmingSolver> solver)
    : splineModifiers_(std::move(splineModifiers)),
      meshModifiers_(std::move(meshModifiers)),
      edgeTrimmingSolver_(std::move(solver)) {
  // Leaves prepared_ false and the projected lists and trees empty, although the modifier lists
  // may have entries. The distance methods index those lists by modifier number, hence the need to
  // check prepared() first.
  if (triangles.empty() || (splineModifiers_.empty() && meshModifiers_.empty())) return;
  for (const MeshModifier& m : meshModifiers_) {
    std::vector<SearchTriangle2>& projected = projectedTriangles_.emplace_back();
    std::vector<Bvh2::Box> boxes;
    for (const Triangle& t : m.triangles) {
      const auto& p = t.geometry.positions;
      const SearchTriangle2 s{project(p[0], m.axis), project(p[1], m.axis), project(p[2], m.axis)};
      projected.push_back(s);
      // Boxes are added in the same order as the projected triangles, because meshDistance uses a
      // tree item number as an index into that list.
      boxes.push_back(boxOf({s.v0, s.v1, s.v2}));
    }
    triangleTrees_.emplace_back(boxes, 3);
  }
  for (const SplineModifier& m : splineModifiers_) {
    std::vector<LineSegment2>& projected = projectedSegments_.emplace_back();
    std::vector<Bvh2::Box> boxes;
    for (const auto& segment : m.segments) {
      const Vector2 a = project(segment[0], m.axis), b = project(segment[1], m.axis);
      projected.push_back({a, minus(b, a)});
      boxes.push_back(boxOf({a, b}));
    }
    segmentTrees_.emplace_back(boxes, 3);
  }
  prepared_ = true;
}

void IncludeExcludeFilter::combine(const AreaModifier& modifier, float d, AreaFactors& r) const {
  if (modifier.operation != 0 && modifier.operation != 1) {
    throwStopException("ScatterCore/instanceFiltering/IncludeExclude", 193);
  }
  const float c = modifierFalloff(modifier, d);
  // The modifier's own scale and density count only strictly inside the band. With near 0, far 10,
  // scale 0.8 and density 0.5, an include at d 5 gives 0.4 and 0.25, but at d 0 it gives a full 1
  // for both.
  const bool inBand = modifier.falloffNear < d && d < modifier.falloffFar;
  const float s = inBand ? c * modifier.scale : c;
  const float t = inBand ? c * modifier.density : c;
  if (modifier.operation == 0) {
    // Counted even when the falloff is 0: a point outside every include area must end with factor
    // 0, not be treated as if there were no include areas.
    r.includeCount += 1;
    r.includeScale = std::max(r.includeScale, s);
    r.includeDensity = std::max(r.includeDensity, t);
  } else {
    r.excludeScale = std::min(r.excludeScale, s);
    r.excludeDensity = std::min(r.excludeDensity, t);
  }
}

float IncludeExcludeFilter::splineDistance(size_t i, Vector2 q) const {
  const float far = splineModifiers_[i].falloffFar;
  // Without a band a spline has no reach, since a line has no inside.
  if (far <= kTiny) return kInfinity;
  const std::vector<LineSegment2>& segments = projectedSegments_[i];
  const auto [found, distance] = segmentTrees_[i].findNearest(asArray(q), far, [&](int32_t item) {
    const LineSegment2& s = segments[static_cast<size_t>(item)];
    // The root is needed because the search limit passed to findNearest is a plain distance, not a
    // squared one.
    return std::sqrt(segmentDistanceSquared(q, s.start, s.delta));
  });
  return found < 0 ? kInfinity : distance;
}

// Containment comes first and is reported as minus infinity, so the falloff saturates whatever the
// band is. Only points outside go on to the search for the nearest boundary.
float IncludeExcludeFilter::meshDistance(size_t i, Vector2 q) const {
  const std::vector<SearchTriangle2>& triangles = projectedTriangles_[i];
  const Bvh2& tree = triangleTrees_[i];
  bool contained = false;
  const std::array<float, 2> point = asArray(q);
  // Once one triangle contains the point, the remaining boxes are refused, which cuts the walk
  // short.
  tree.traverse([&](const Bvh2::Box& box, int32_t) { return !contained && box.contains(point); },
                [&](const Bvh2::Record& r) {
                  if (!contained && r.box.contains(point)) {
                    contained = tolerantPointInTriangle(q, triangles[static_cast<size_t>(r.item)]);
                  }
                });
  if (contained) return -kInfinity;
  const float far = meshModifiers_[i].falloffFar;
  // Tested after containment, so a mesh without a band still works as an area with a hard edge.
  if (far <= kTiny) return kInfinity;
  const auto [found, distance] = tree.findNearest(point, far, [&](int32_t item) {
    return std::sqrt(triangleBoundaryDistanceSquared(q, triangles[static_cast<size_t>(item)]));
  });
  return found < 0 ? kInfinity : distance;
}

AreaFactors IncludeExcludeFilter::evaluateAreas(Pos x) const {
  AreaFactors r;
  // Excludes can only lower these factors, so once one has reached kTiny no later modifier can
  // reopen the point and both loops stop. The include fields may then be incomplete.
  const auto open = [&] { return r.excludeScale > kTiny && r.excludeDensity > kTiny; };
  for (size_t i = 0; i < splineModifiers_.size() && open(); ++i) {
    const SplineModifier& m = splineModifiers_[i];
    combine(m, splineDistance(i, project(x, m.axis)), r);
  }
  for (size_t i = 0; i < meshModifiers_.size() && open(); ++i) {
    const MeshModifier& m = meshModifiers_[i];
    combine(m, meshDistance(i, project(x, m.axis)), r);
  }
  return r;
}

namespace {
// With no include area everything is allowed except what the excludes take away. Otherwise the
// stricter side wins: include 0.6 and exclude 0.3 give 0.3.
float scaleOf(const AreaFactors& r) {
  return r.includeCount >= 1 ? std::min(r.includeScale, r.excludeScale) : r.excludeScale;
}
float densityOf(const AreaFactors& r) {
  return r.includeCount >= 1 ? std::min(r.includeDensity, r.excludeDensity) : r.excludeDensity;
}
}  // namespace

bool IncludeExcludeFilter::filterOrModify(InstanceData& instance) const {
  if (modes_ & AreaTest) {
    const AreaFactors r = evaluateAreas(instance.position);
    const float scale = scaleOf(r);
    if (!(scale > kTiny)) return false;
    // The instance's stored random number does the thinning: at density 0.3 a value of 0.29 stays
    // and 0.3 goes. Repeating the test therefore gives the same answer.
    if (instance.translationRandom.x >= densityOf(r)) return false;
    // This multiplies what is already there, so running the area test twice on one instance would
    // apply the scale twice.
    instance.scaleFactor = instance.scaleFactor * scale;
  }
  // Trimming does not affect the return value; an instance that reaches this step is kept.
  if ((modes_ & EdgeTrimming) && edgeTrimmingSolver_) resolveOptionalEdgeTrimming(instance);
  return true;
}

void IncludeExcludeFilter::resolveOptionalEdgeTrimming(InstanceData& instance) const {
  // Elements are not thinned: any positive density keeps them.
  edgeTrimmingSolver_->modifyElementVisibilities(
      [this](Pos p) {
        const AreaFactors r = evaluateAreas(p);
        return scaleOf(r) > kTiny && densityOf(r) > 0;
      },
      instance);
}

}  // namespace Harnel::Scatter
