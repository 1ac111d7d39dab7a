#pragma once
// Edge trimming: the elements of an instance (the blades of a grass clump)
// that fall outside an area are hidden one by one through the instance's
// element visibility mask. The solver decides whole sub-trees of elements
// from a few samples and tests single elements only where a sub-tree is
// mixed; the target filter's area is the target surface itself.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "harnel/bvh.h"
#include "scatter/engine/instance_filter.h"
#include "scatter/engine/mesh_scatter.h"

namespace Harnel::Scatter {

// The points a node of an element tree is sampled at (model space, all at
// the box's lowest z): one for a point box, else four corners and, for a
// node wider than a quarter of the model's extent, four inner points.
struct ElementNodeSamples {
  std::array<Pos, 8> points;
  int32_t count = 0;
};
ElementNodeSamples elementNodeSamples(const Bvh3::Box& box, float modelExtent);

class EdgeTrimmingSolver {
 public:
  using InstanceTransform = std::function<AffineTm(const InstanceData&)>;
  // `models` must outlive the solver.
  EdgeTrimmingSolver(std::span<const ModelData> models, InstanceTransform instanceTransform);

  // Hides the elements of `instance` whose world position is not `inside`;
  // elements hidden before stay hidden and are not tested again. A mask
  // left without hidden elements is dropped. Never removes the instance.
  void modifyElementVisibilities(const std::function<bool(Pos)>& inside, InstanceData& instance) const;

  const Bvh3& elementTree(int32_t model) const { return elementTrees_[static_cast<size_t>(model)]; }

 private:
  std::span<const ModelData> models_;
  std::vector<Bvh3> elementTrees_;
  InstanceTransform instanceTransform_;
};

// Strict point-in-triangle in the plane across `n`: points on an edge are
// outside, and a degenerate triangle holds nothing.
bool pointInProjectedTriangle(Pos p, Pos v0, Pos v1, Pos v2, Dir n);

// Hides the elements of each instance that do not lie over its target's
// surface along the surface normal; keeps every instance.
class TargetEdgeTrimmingFilter final : public IInstanceFilter {
 public:
  TargetEdgeTrimmingFilter(SharedPtr<const EdgeTrimmingSolver> solver, std::span<const DistributionTriangle> triangles);
  bool filterOrModify(InstanceData& instance) const override;
  // Whether the line through `p` along `n` meets a target triangle with `p`
  // inside it in the plane across `n`.
  bool projectsOntoTarget(Pos p, Dir n) const;

 private:
  SharedPtr<const EdgeTrimmingSolver> solver_;
  std::span<const DistributionTriangle> triangles_;
  Bvh3 targetTriangleTree_;
};

}  // namespace Harnel::Scatter
