/*
 * Keeps a binary tree of accepted boxes and answers whether a new box meets one of them; the
 * filter queries the tree first and inserts the box only when nothing is hit, so the outcome
 * depends on call order. Nodes and leaf lists sit in two vectors and refer to each other by index,
 * since both vectors grow while splitting. An insert walks down by least volume growth and may
 * split the leaf it reaches, while a rebuild puts everything in one leaf and splits from there.
 * Both share one recursive split, which cuts by volume cost or at the median.
 */
#include "scatter/engine/collision_avoidance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Harnel::Scatter {

namespace {

// The sign bit marks a leaf: leaf list 5 is stored as 0x80000005, which reads as negative, and
// masking with 0x7FFFFFFF gives 5 back.
constexpr int32_t kLeafFlag = static_cast<int32_t>(0x80000000u);

float volume(const Box3& b) { return (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z); }

Box3 united(Box3 a, const Box3& b) {
  for (int i = 0; i < 3; ++i) {
    a.min[i] = std::min(a.min[i], b.min[i]);
    a.max[i] = std::max(a.max[i], b.max[i]);
  }
  return a;
}

bool overlaps(const Box3& a, const Box3& b) {
  for (int i = 0; i < 3; ++i) {
    // Boxes that only touch count as overlapping; the negated form makes a NaN bound count as no
    // overlap.
    if (!(a.min[i] <= b.max[i] && b.min[i] <= a.max[i])) return false;
  }
  return true;
}

// Stable, so entries with equal centres keep their order on every platform.
void sortAlong(std::vector<CollisionBoxTree::Entry>& entries, int axis) {
  std::stable_sort(entries.begin(), entries.end(), [axis](const auto& a, const auto& b) {
    return a.bounds.min[axis] + a.bounds.max[axis] < b.bounds.min[axis] + b.bounds.max[axis];
  });
}

}  // namespace

Box3 CollisionBoxTree::emptyBounds() {
  // Inverted infinite bounds are neutral for united(): the first box joined replaces them exactly.
  constexpr float inf = std::numeric_limits<float>::infinity();
  return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

CollisionBoxTree::CollisionBoxTree(int32_t minLeafSize, int32_t maxLeafSize, int32_t medianSplitMinimum,
                                   bool useVolumeHeuristic)
    : minLeafSize_(minLeafSize),
      maxLeafSize_(maxLeafSize),
      medianSplitMinimum_(medianSplitMinimum),
      useVolumeHeuristic_(useVolumeHeuristic) {}

void CollisionBoxTree::rebuild(const std::vector<OrientedBoundingBox>& boxes) {
  leaves_.assign(1, {});
  boxCount_ = static_cast<int32_t>(boxes.size());
  nodes_.assign(1, Node{});
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box3 bounds = boxes[i].worldBounds();
    nodes_[0].bounds = united(nodes_[0].bounds, bounds);
    leaves_[0].push_back({boxes[i], bounds, static_cast<int32_t>(i)});
  }
  // One buffer serves the whole recursion, since a child list is never longer than the list it
  // came from.
  std::vector<float> scratch(static_cast<size_t>(std::max<int32_t>(boxCount_, minLeafSize_ + 1)));
  splitNode(0, 0, nodes_[0].bounds, scratch);
}

int32_t CollisionBoxTree::insert(const OrientedBoundingBox& box) {
  // Before the first rebuild there is no root node to descend from, so the first box builds the
  // tree.
  if (boxCount_ == 0) {
    rebuild({box});
    return 0;
  }
  const Box3 b = box.worldBounds();
  int32_t node = 0;
  // The root's stored bounds stay those of the last rebuild.
  while (nodes_[static_cast<size_t>(node)].child >= 0) {
    const int32_t first = nodes_[static_cast<size_t>(node)].child;
    Node& a = nodes_[static_cast<size_t>(first)];
    Node& c = nodes_[static_cast<size_t>(first) + 1];
    const float growthA = std::max(volume(united(a.bounds, b)) - volume(a.bounds), 0.0f);
    const float growthC = std::max(volume(united(c.bounds, b)) - volume(c.bounds), 0.0f);
    // Ties go to the first child.
    Node& chosen = growthA > growthC ? c : a;
    // The chosen child must grow to hold the new box, or intersectsAny would skip the branch that
    // contains it.
    chosen.bounds = united(chosen.bounds, b);
    node = growthA > growthC ? first + 1 : first;
  }
  const int32_t leaf = nodes_[static_cast<size_t>(node)].child & 0x7FFFFFFF;
  std::vector<Entry>& entries = leaves_[static_cast<size_t>(leaf)];
  entries.push_back({box, b, boxCount_});
  ++boxCount_;
  // With leaf sizes 2 and 10 the seventh entry triggers an attempt, which splitNode may still turn
  // down.
  if (static_cast<int32_t>(entries.size()) > (minLeafSize_ + maxLeafSize_) / 2) {
    std::vector<float> scratch(entries.size());
    splitNode(node, leaf, nodes_[static_cast<size_t>(node)].bounds, scratch);
  }
  return boxCount_ - 1;
}

// Splits a leaf list in place: the front part stays in `leaf`, the rest moves to a new list, and
// both halves recurse. `bounds` may refer into nodes_, so it must not be read after the push_backs
// below, which can reallocate.
void CollisionBoxTree::splitNode(int32_t node, int32_t leaf, const Box3& bounds, std::vector<float>& scratch) {
  nodes_[static_cast<size_t>(node)].bounds = bounds;
  const auto n = static_cast<int32_t>(leaves_[static_cast<size_t>(leaf)].size());
  const auto makeLeaf = [&] { nodes_[static_cast<size_t>(node)].child = leaf | kLeafFlag; };
  if (n <= minLeafSize_) return makeLeaf();
  int32_t position = 0;
  if (useVolumeHeuristic_) {
    const Split split = chooseSplit(leaf, bounds, scratch);
    if (!split.split) return makeLeaf();
    position = split.position;
  } else {
    if (n < medianSplitMinimum_) return makeLeaf();
    const auto extent = [&](int i) { return bounds.max[i] - bounds.min[i]; };
    const int longer = extent(1) >= extent(0) ? 1 : 0;
    // Ties favour the later axis: extents 5, 5, 3 sort along Y, and 4, 4, 4 along Z.
    sortAlong(leaves_[static_cast<size_t>(leaf)], extent(longer) > extent(2) ? longer : 2);
    position = n / 2;
  }
  const auto first = static_cast<int32_t>(nodes_.size());
  nodes_[static_cast<size_t>(node)].child = first;
  nodes_.push_back(Node{});
  nodes_.push_back(Node{});
  const auto second = static_cast<int32_t>(leaves_.size());
  leaves_.emplace_back();
  // These references are taken after emplace_back, which may move the outer vector's storage.
  std::vector<Entry>& kept = leaves_[static_cast<size_t>(leaf)];
  std::vector<Entry>& moved = leaves_[static_cast<size_t>(second)];
  moved.assign(std::make_move_iterator(kept.begin() + position), std::make_move_iterator(kept.end()));
  kept.resize(static_cast<size_t>(position));
  Box3 left = emptyBounds(), right = emptyBounds();
  for (const Entry& e : kept) left = united(left, e.bounds);
  for (const Entry& e : moved) right = united(right, e.bounds);
  splitNode(first, leaf, left, scratch);
  splitNode(first + 1, second, right, scratch);
}

// Tries each cut on the three axes and keeps the cheapest, the cost being entry count times
// volume, summed over both sides. The list is left sorted along the chosen axis, because splitNode
// cuts it at `position` as it stands.
CollisionBoxTree::Split CollisionBoxTree::chooseSplit(int32_t leaf, const Box3& bounds, std::vector<float>& scratch) {
  std::vector<Entry>& entries = leaves_[static_cast<size_t>(leaf)];
  const auto n = static_cast<int32_t>(entries.size());
  if (scratch.size() < entries.size()) scratch.resize(entries.size());
  float best = std::numeric_limits<float>::infinity();
  Split result;
  bool found = false;
  for (int axis = 0; axis < 3; ++axis) {
    sortAlong(entries, axis);
    Box3 suffix = emptyBounds();
    for (int32_t i = n - 1; i >= 0; --i) {
      suffix = united(suffix, entries[static_cast<size_t>(i)].bounds);
      // scratch[i] is the volume around entries i to n - 1, the right side of a cut at i.
      scratch[static_cast<size_t>(i)] = volume(suffix);
    }
    Box3 left = emptyBounds();
    for (int32_t j = 1; j < n; ++j) {
      left = united(left, entries[static_cast<size_t>(j - 1)].bounds);
      const float cost =
          static_cast<float>(n - j) * scratch[static_cast<size_t>(j)] + static_cast<float>(j) * volume(left);
      if (cost < best) {
        best = cost;
        result.axis = axis;
        result.position = j;
        found = true;
      }
    }
  }
  // Without any usable cost (NaN bounds) the entries stay in one leaf.
  if (!found) return result;
  // The sweep ended with axis 2, so that order is already in place.
  if (result.axis != 2) sortAlong(entries, result.axis);
  // Eight entries in two groups of four, each group of volume 1 within bounds of volume 10, cost
  // 8; 8 > 0.8 + 2, so they split. If both halves filled the bounds the cost would be 80, and 8 >
  // 10 fails, leaving a leaf unless maxLeafSize_ is exceeded.
  result.split = n > maxLeafSize_ || static_cast<float>(n) > best / volume(bounds) + 2;
  return result;
}

bool CollisionBoxTree::intersectsAny(const OrientedBoundingBox& box) const {
  if (nodes_.empty()) return false;
  const Box3 q = box.worldBounds();
  std::vector<int32_t> pending{0};
  while (!pending.empty()) {
    const Node& node = nodes_[static_cast<size_t>(pending.back())];
    pending.pop_back();
    if (node.child >= 0) {
      // The first child is pushed first, so the second is visited first.
      for (const int32_t c : {node.child, node.child + 1}) {
        if (overlaps(nodes_[static_cast<size_t>(c)].bounds, q)) pending.push_back(c);
      }
      continue;
    }
    for (const Entry& e : leaves_[static_cast<size_t>(node.child & 0x7FFFFFFF)]) {
      // World bounds only prune; the exact box test decides.
      if (e.box.intersects(box)) return true;
    }
  }
  return false;
}

bool CollisionAvoidanceFilter::filterOrModify(const InstanceData&, const OrientedBoundingBox& box) {
  const Dir h = box.halfExtents();
  // A box without extent is never kept and never inserted.
  if (!(std::fabs(h.x) > 0.0001f || std::fabs(h.y) > 0.0001f || std::fabs(h.z) > 0.0001f)) return false;
  // The query must come before the insert, or the box would meet itself.
  if (tree_.boxCount() > 0 && tree_.intersectsAny(box)) return false;
  tree_.insert(box);
  return true;
}

}  // namespace Harnel::Scatter
