/*
 * Hides single elements of an instance by testing their world positions against an area given as a
 * predicate. The solver keeps one element tree per model, built once, and walks it for each
 * instance, settling sub-trees whose samples agree and testing elements one by one elsewhere. The
 * target filter supplies the predicate: it looks along the surface normal for a target triangle,
 * using a second tree over the triangles. Both classes hold spans, so the models and triangles
 * must outlive them.
 */
#include "scatter/engine/edge_trimming.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scatter/engine/vector_helpers.h"

namespace Harnel::Scatter {

namespace {

Bvh3::Box pointBox(Pos p) { return {{p.x, p.y, p.z}, {p.x, p.y, p.z}}; }

Pos toPos(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

}  // namespace

ElementNodeSamples elementNodeSamples(const Bvh3::Box& box, float modelExtent) {
  ElementNodeSamples s;
  const Pos lo = toPos(box.min), hi = toPos(box.max);
  if (lo == hi) {
    s.points[0] = lo;
    s.count = 1;
    return s;
  }
  const float z = lo.z;
  s.points[0] = {lo.x, lo.y, z};
  s.points[1] = {hi.x, hi.y, z};
  s.points[2] = {lo.x, hi.y, z};
  s.points[3] = {hi.x, lo.y, z};
  s.count = 4;
  const float dx = hi.x - lo.x, dy = hi.y - lo.y;
  // In a model of extent 10, a node 3 wide exceeds 2.5 and gets the inner points; for a square
  // from 0 to 3 they lie near (1.5, 1), (1.5, 2), (1, 1.5) and (2, 1.5).
  if (std::max(dx, dy) > 0.25f * modelExtent) {
    constexpr float third = 0.333333f;
    s.points[4] = {lo.x + dx / 2, lo.y + dy * third, z};
    s.points[5] = {hi.x - dx / 2, hi.y - dy * third, z};
    s.points[6] = {lo.x + dx * third, lo.y + dy / 2, z};
    s.points[7] = {hi.x - dx * third, hi.y - dy / 2, z};
    s.count = 8;
  }
  return s;
}

EdgeTrimmingSolver::EdgeTrimmingSolver(std::span<const ModelData> models, InstanceTransform instanceTransform)
    : models_(models), elementTrees_(models.size()), instanceTransform_(std::move(instanceTransform)) {
  for (size_t i = 0; i < models.size(); ++i) {
    // The tree of a model without trimming stays empty but keeps its slot, so model indices match
    // tree indices.
    if (!models[i].elementTrimming) continue;
    std::vector<Bvh3::Box> boxes;
    boxes.reserve(models[i].elementPositions.size());
    for (const Pos& p : models[i].elementPositions) boxes.push_back(pointBox(p));
    elementTrees_[i].build(boxes, 3);
  }
}

// Builds a fresh mask from the tree walk, merges the instance's earlier mask into it and stores
// the result only at the end, because `before` refers to the instance's own mask and is read
// throughout.
void EdgeTrimmingSolver::modifyElementVisibilities(const std::function<bool(Pos)>& inside,
                                                   InstanceData& instance) const {
  const ModelData& model = models_[static_cast<size_t>(instance.modelIndex)];
  const size_t n = model.elementPositions.size();
  if (!model.elementTrimming || n <= 1) return;
  // Elements keep the instance's rotation and scale around its surface point.
  AffineTm tm = instanceTransform_(instance);
  for (int i = 0; i < 3; ++i) tm.rows[static_cast<size_t>(i)][3] = instance.position[i];
  const Bvh3& tree = elementTrees_[static_cast<size_t>(instance.modelIndex)];
  float extent = 0;
  if (!tree.empty()) {
    const Bvh3::Box& root = tree.nodes()[0].bounds;
    // Only x and y count, since the samples of a node all share one z.
    extent = std::max(root.max[0] - root.min[0], root.max[1] - root.min[1]);
  }
  const std::vector<uint8_t>& before = instance.elementVisibility;
  // One mask a worker, reused from copy to copy: most copies stay whole
  // and keep no mask, so only a cut copy allocates its own.
  thread_local std::vector<uint8_t> mask;
  // Elements start visible, so a sub-tree found inside needs no writes.
  mask.assign(n, 1);
  enum class Side { Inside, Outside, Mixed };
  const auto classify = [&](const Bvh3::Box& box) {
    const ElementNodeSamples samples = elementNodeSamples(box, extent);
    const bool first = inside(tm.transformPoint(samples.points[0]));
    for (int32_t i = 1; i < samples.count; ++i) {
      // One differing sample settles the matter, which saves the remaining calls to `inside`.
      if (inside(tm.transformPoint(samples.points[static_cast<size_t>(i)])) != first) return Side::Mixed;
    }
    return first ? Side::Inside : Side::Outside;
  };
  tree.traverse(
      [&](const Bvh3::Box& box, int32_t node) {
        switch (classify(box)) {
          case Side::Inside:
            return false;
          case Side::Outside:
            tree.enumerateRecords(node, [&](const Bvh3::Record& r) { mask[static_cast<size_t>(r.item)] = 0; });
            return false;
          case Side::Mixed:
            break;
        }
        return true;
      },
      [&](const Bvh3::Record& r) {
        const auto e = static_cast<size_t>(r.item);
        if (!before.empty() && before[e] == 0) {
          mask[e] = 0;
        } else {
          mask[e] = inside(tm.transformPoint(model.elementPositions[e])) ? 1 : 0;
        }
      });
  if (!before.empty()) {
    // Sub-trees judged inside were never compared with the earlier mask, so an element hidden
    // before may still hold 1 here and must be set back to 0.
    for (size_t e = 0; e < n; ++e) mask[e] = mask[e] && before[e] ? 1 : 0;
  }
  // An empty mask already means that every element is visible, so a full one is not stored.
  if (std::find(mask.begin(), mask.end(), 0) == mask.end()) {
    instance.elementVisibility = {};
  } else {
    instance.elementVisibility.assign(mask.begin(), mask.end());
  }
}

// Projects everything onto two axes across `n` and compares doubled sub-triangle areas. For
// corners (0,0), (1,0), (0,1) in that plane, e1 and e2 are the point's own coordinates and must be
// positive with a sum below 1: (0.25, 0.25) is inside, (0.5, 0.5) lies on an edge and is not.
bool pointInProjectedTriangle(Pos p, Pos v0, Pos v1, Pos v2, Dir n) {
  const Dir u = unitOrNan(cross(n, n + Dir{1, 1, 1}));
  const Dir v = unitOrNan(cross(n, u));
  const float a0 = dot(u, v0), b0 = dot(v, v0);
  const float a1 = dot(u, v1), b1 = dot(v, v1);
  const float a2 = dot(u, v2), b2 = dot(v, v2);
  const float pu = dot(u, p), pv = dot(v, p);
  const float area = ((a2 - a1) * b0 - a2 * b1 + (b1 - b2) * a0 + a1 * b2) / 2;
  // The sign makes the result independent of the winding. With zero area the last test needs a
  // negative sum of two positive values, so nothing passes.
  const float sign = area >= 0 ? 1.0f : -1.0f;
  const float e1 = sign * (b0 * a2 - a0 * b2 + (b2 - b0) * pu + (a0 - a2) * pv);
  const float e2 = sign * (a0 * b1 - b0 * a1 + (b0 - b1) * pu + (a1 - a0) * pv);
  return e1 > 0 && e2 > 0 && e1 + e2 < 2 * area * sign;
}

TargetEdgeTrimmingFilter::TargetEdgeTrimmingFilter(SharedPtr<const EdgeTrimmingSolver> solver,
                                                   std::span<const DistributionTriangle> triangles)
    : solver_(std::move(solver)), triangles_(triangles) {
  if (triangles.empty()) return;
  std::vector<Bvh3::Box> boxes;
  boxes.reserve(triangles.size());
  for (const DistributionTriangle& t : triangles) {
    Bvh3::Box box = pointBox(t.samplingGeometry.positions[0]);
    box.extend(pointBox(t.samplingGeometry.positions[1]));
    box.extend(pointBox(t.samplingGeometry.positions[2]));
    boxes.push_back(box);
  }
  targetTriangleTree_.build(boxes, 3);
}

bool TargetEdgeTrimmingFilter::projectsOntoTarget(Pos p, Dir n) const {
  constexpr float inf = std::numeric_limits<float>::infinity();
  // The line runs both ways, so a point below the surface finds its triangle as well as one above.
  const LimitedRay line{{p.x, p.y, p.z}, {n.x, n.y, n.z}, -inf, inf};
  bool found = false;
  // After a hit both callbacks decline further work, which ends the walk early.
  targetTriangleTree_.traverse([&](const Bvh3::Box& box, int32_t) { return !found && Bvh3::hits(box, line); },
                               [&](const Bvh3::Record& r) {
                                 if (found || !Bvh3::hits(r.box, line)) return;
                                 const auto& g = triangles_[static_cast<size_t>(r.item)].samplingGeometry.positions;
                                 found = pointInProjectedTriangle(p, g[0], g[1], g[2], n);
                               });
  return found;
}

bool TargetEdgeTrimmingFilter::filterOrModify(InstanceData& instance) const {
  if (!instance.surfacePoint) return true;
  const TrianglePoint& p = *instance.surfacePoint;
  const auto& normals = triangles_[static_cast<size_t>(p.triangleIndex)].samplingGeometry.normals;
  // u weighs corner 1, v corner 2 and the rest corner 0: u = 0.2 and v = 0.3 leave 0.5 for corner
  // 0. This one normal serves all elements of the instance.
  const Dir n = unitOrNan(normals[1] * p.u + normals[2] * p.v + normals[0] * (1 - p.u - p.v));
  solver_->modifyElementVisibilities([this, &n](Pos q) { return projectsOntoTarget(q, n); }, instance);
  return true;
}

}  // namespace Harnel::Scatter
