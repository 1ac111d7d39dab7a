#pragma once
// Collision avoidance: an instance is removed when its box meets the box of
// an instance accepted before it. Accepted boxes go to an incremental
// bounding-volume tree, so each new box meets only nearby ones.
#include <cstdint>
#include <utility>
#include <vector>

#include "harnel/geometry.h"
#include "scatter/engine/instance_filter.h"

namespace Harnel::Scatter {

class CollisionBoxTree {
 public:
  struct Entry {
    OrientedBoundingBox box;
    Box3 bounds;  // the box's world bounds
    int32_t index = 0;
  };
  // child >= 0: an inner node over the nodes child and child + 1; below 0:
  // a leaf over the leaf list (child & 0x7FFFFFFF).
  struct Node {
    int32_t child = -1;
    Box3 bounds = emptyBounds();
  };
  struct Split {
    int axis = 0;
    int32_t position = -1;
    bool split = false;
  };

  CollisionBoxTree(int32_t minLeafSize, int32_t maxLeafSize, int32_t medianSplitMinimum, bool useVolumeHeuristic);

  static Box3 emptyBounds();

  int32_t insert(const OrientedBoundingBox& box);
  void rebuild(const std::vector<OrientedBoundingBox>& boxes);
  bool intersectsAny(const OrientedBoundingBox& box) const;

  int32_t boxCount() const { return boxCount_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<std::vector<Entry>>& leaves() const { return leaves_; }

 private:
  void splitNode(int32_t node, int32_t leaf, const Box3& bounds, std::vector<float>& scratch);
  Split chooseSplit(int32_t leaf, const Box3& bounds, std::vector<float>& scratch);

  std::vector<std::vector<Entry>> leaves_;
  std::vector<Node> nodes_;
  int32_t minLeafSize_;
  int32_t maxLeafSize_;
  int32_t medianSplitMinimum_;
  bool useVolumeHeuristic_;
  int32_t boxCount_ = 0;
};

// Called from one thread in list order; one filter serves one such loop.
class CollisionAvoidanceFilter final : public IFilterOrModifier<const InstanceData, const OrientedBoundingBox> {
 public:
  CollisionAvoidanceFilter(int32_t minLeafSize, int32_t maxLeafSize, int32_t medianSplitMinimum,
                           bool useVolumeHeuristic)
      : tree_(minLeafSize, maxLeafSize, medianSplitMinimum, useVolumeHeuristic) {}
  // Keeps the instance and remembers its box, or removes it.
  bool filterOrModify(const InstanceData& instance, const OrientedBoundingBox& box) override;

  const CollisionBoxTree& tree() const { return tree_; }

 private:
  CollisionBoxTree tree_;
};

}  // namespace Harnel::Scatter
