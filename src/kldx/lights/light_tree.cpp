#include "kldx/lights/light_tree.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kldx {
namespace {

float axisOf(const KUtils::Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

KUtils::Vector minOf(const KUtils::Vector& a, const KUtils::Vector& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
KUtils::Vector maxOf(const KUtils::Vector& a, const KUtils::Vector& b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

bool isEmptyBox(const LightTreeEntry& e) {
  return e.boundsMin.x > e.boundsMax.x || e.boundsMin.y > e.boundsMax.y || e.boundsMin.z > e.boundsMax.z;
}

float squaredDiagonal(const KUtils::Vector& lo, const KUtils::Vector& hi) {
  const KUtils::Vector d = hi - lo;
  return KUtils::dot(d, d);
}

// Ties go to x, then y: z only when strictly the largest.
int splitAxis(const KUtils::Vector& extent) {
  int axis = extent.y > extent.x ? 1 : 0;
  if (extent.z > axisOf(extent, axis)) axis = 2;
  return axis;
}

// A node still to be filled: its entries are ids[first, first + count).
struct PendingNode {
  size_t first;
  size_t count;
  int32_t parent;
  int32_t node;
};

}  // namespace

void LightTree::reset(int count) {
  count_ = std::max(count, 0);
  built_ = false;
  nodes_.clear();
  // New entries start with an empty box; boxes of kept entries stay.
  if (entries_.size() < static_cast<size_t>(count_)) entries_.resize(static_cast<size_t>(count_));
  for (int i = 0; i < count_; ++i) {
    LightTreeEntry& e = entries_[static_cast<size_t>(i)];
    e.point = {};
    e.light = -1;
  }
}

void LightTree::build() {
  used_ = 0;
  nodes_.clear();
  if (count_ > 0) {
    // Small trees keep their entry numbers on the stack.
    constexpr size_t kLocal = 1024;
    std::array<int32_t, kLocal> local;
    std::vector<int32_t> heap;
    std::span<int32_t> ids;
    if (static_cast<size_t>(count_) < kLocal) {
      ids = std::span<int32_t>(local).first(static_cast<size_t>(count_));
    } else {
      heap.resize(static_cast<size_t>(count_));
      ids = heap;
    }
    for (int i = 0; i < count_; ++i) {
      LightTreeEntry& e = entries_[static_cast<size_t>(i)];
      if (e.light < 0) continue;
      ids[static_cast<size_t>(used_++)] = i;
      if (isEmptyBox(e)) {
        e.boundsMin = e.point;
        e.boundsMax = e.point;
      } else {
        e.point = (e.boundsMin + e.boundsMax) * 0.5f;
      }
    }
    if (used_ > 0) buildNodes(ids.first(static_cast<size_t>(used_)));
  }
  built_ = true;
}

std::vector<LightTreeNode> LightTree::gpuNodes(int32_t firstLight) const {
  std::vector<LightTreeNode> out;
  out.reserve(nodes_.size());
  for (const LightTreeBuildNode& b : nodes_) {
    out.push_back({b.firstChild < 0 ? b.light + firstLight : ~b.firstChild,
                   b.parent,
                   {b.centre.x, b.centre.y, b.centre.z},
                   b.squaredDiagonal});
  }
  return out;
}

// Depth first with an explicit stack rather than recursion: coincident
// lights make a chain as deep as there are lights. Popping the left child
// before the right keeps the node order of the recursive form: a node's
// pair is allocated when it is visited, the left subtree before the right.
void LightTree::buildNodes(std::span<int32_t> ids) {
  nodes_.reserve(2 * ids.size() - 1);
  nodes_.emplace_back();
  std::vector<PendingNode> stack{{0, ids.size(), -1, 0}};
  while (!stack.empty()) {
    const PendingNode p = stack.back();
    stack.pop_back();
    std::span<int32_t> part = ids.subspan(p.first, p.count);
    LightTreeBuildNode& node = nodes_[static_cast<size_t>(p.node)];
    node.parent = p.parent;
    node.light = -1;
    if (part.size() == 1) {
      LightTreeEntry& e = entries_[static_cast<size_t>(part[0])];
      node.light = part[0];
      node.centre = e.point;
      node.squaredDiagonal = squaredDiagonal(e.boundsMin, e.boundsMax);
      node.firstChild = -1;
      node.count = 1;
      e.leaf = p.node;
      continue;
    }
    const LightTreeEntry& first = entries_[static_cast<size_t>(part[0])];
    KUtils::Vector centroidMin = first.point, centroidMax = first.point;
    KUtils::Vector boxMin = first.boundsMin, boxMax = first.boundsMax;
    for (int32_t id : part.subspan(1)) {
      const LightTreeEntry& e = entries_[static_cast<size_t>(id)];
      centroidMin = minOf(centroidMin, e.point);
      centroidMax = maxOf(centroidMax, e.point);
      boxMin = minOf(boxMin, minOf(e.boundsMin, e.boundsMax));
      boxMax = maxOf(boxMax, maxOf(e.boundsMin, e.boundsMax));
    }
    node.count = static_cast<int32_t>(part.size());
    const int axis = splitAxis(centroidMax - centroidMin);
    const float split = (axisOf(centroidMin, axis) + axisOf(centroidMax, axis)) * 0.5f;
    node.centre = (boxMin + boxMax) * 0.5f;
    node.squaredDiagonal = squaredDiagonal(boxMin, boxMax);

    auto at = [&](int32_t id) { return axisOf(entries_[static_cast<size_t>(id)].point, axis); };
    ptrdiff_t i = 0, j = static_cast<ptrdiff_t>(part.size()) - 1;
    for (;;) {
      while (i <= j && at(part[static_cast<size_t>(i)]) < split) ++i;
      while (j >= i && at(part[static_cast<size_t>(j)]) >= split) --j;
      if (i >= j) break;
      std::swap(part[static_cast<size_t>(i)], part[static_cast<size_t>(j)]);
      ++i;
      --j;
    }
    size_t left = static_cast<size_t>(i);
    if (left == 0) left = 1;
    if (left == part.size()) left = part.size() - 1;

    const auto firstChild = static_cast<int32_t>(nodes_.size());
    node.firstChild = firstChild;  // `node` is not used past the growth below
    nodes_.resize(nodes_.size() + 2);
    stack.push_back({p.first + left, part.size() - left, p.node, firstChild + 1});
    stack.push_back({p.first, left, p.node, firstChild});
  }
}

}  // namespace kldx
