#pragma once
// Bounding-volume hierarchy over two- or three-dimensional items. A node
// over more than `leafSize` records splits at the median of the record
// centres along the largest extent of its bounds; records with equal
// centres keep their item order, so the tree does not depend on how it was
// built. Children of a node are two consecutive nodes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Harnel {

template <int D>
struct BoxN {
  std::array<float, D> min;
  std::array<float, D> max;

  static BoxN empty() {
    BoxN box;
    box.min.fill(std::numeric_limits<float>::max());
    box.max.fill(std::numeric_limits<float>::lowest());
    return box;
  }
  void extend(const BoxN& other) {
    for (int i = 0; i < D; ++i) {
      min[i] = std::min(min[i], other.min[i]);
      max[i] = std::max(max[i], other.max[i]);
    }
  }
  bool contains(const std::array<float, D>& p) const {
    for (int i = 0; i < D; ++i)
      if (p[i] < min[i] || p[i] > max[i]) return false;
    return true;
  }
  // Squared distance from `p` to the box; 0 inside.
  float distanceSquared(const std::array<float, D>& p) const {
    float sum = 0;
    for (int i = 0; i < D; ++i) {
      const float d = p[i] < min[i] ? min[i] - p[i] : p[i] > max[i] ? p[i] - max[i] : 0.0f;
      sum += d * d;
    }
    return sum;
  }
  friend bool operator==(const BoxN& a, const BoxN& b) { return a.min == b.min && a.max == b.max; }
};

// A ray limited to the parameter interval [tMin, tMax].
template <int D>
struct LimitedRayN {
  std::array<float, D> origin;
  std::array<float, D> direction;
  float tMin = 0;
  float tMax = std::numeric_limits<float>::max();
};

template <int D>
class Bvh {
 public:
  using Box = BoxN<D>;
  using Point = std::array<float, D>;

  struct Record {
    int32_t item;
    Box box;
    bool endOfLeaf = false;
  };
  struct Node {
    Box bounds;
    int32_t begin;  // record range [begin, end)
    int32_t end;
    int32_t firstChild = -1;  // -1: a leaf
  };

  Bvh() = default;
  Bvh(const std::vector<Box>& itemBoxes, int32_t leafSize) { build(itemBoxes, leafSize); }

  void build(const std::vector<Box>& itemBoxes, int32_t leafSize) {
    records_.clear();
    nodes_.clear();
    leafSize_ = std::max<int32_t>(leafSize, 1);
    for (size_t i = 0; i < itemBoxes.size(); ++i) records_.push_back({static_cast<int32_t>(i), itemBoxes[i]});
    if (records_.empty()) return;
    nodes_.push_back({Box::empty(), 0, static_cast<int32_t>(records_.size())});
    split(0);
  }

  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Record>& records() const { return records_; }
  bool empty() const { return nodes_.empty(); }

  // Descends from the root into every node for which `descend(bounds, node
  // index)` answers true and calls `visit(record)` for each record of the
  // leaves reached.
  template <typename Descend, typename Visit>
  void traverse(Descend&& descend, Visit&& visit) const {
    if (nodes_.empty()) return;
    std::vector<int32_t> pending{0};
    while (!pending.empty()) {
      const int32_t index = pending.back();
      pending.pop_back();
      const Node& node = nodes_[static_cast<size_t>(index)];
      if (!descend(node.bounds, index)) continue;
      if (node.firstChild < 0) {
        for (int32_t r = node.begin; r < node.end; ++r) visit(records_[static_cast<size_t>(r)]);
      } else {
        pending.push_back(node.firstChild + 1);
        pending.push_back(node.firstChild);
      }
    }
  }

  // Every record below node `index`.
  template <typename Visit>
  void enumerateRecords(int32_t index, Visit&& visit) const {
    const Node& node = nodes_[static_cast<size_t>(index)];
    for (int32_t r = node.begin; r < node.end; ++r) visit(records_[static_cast<size_t>(r)]);
  }

  // Items whose boxes contain `p`.
  std::vector<int32_t> getContainingRecords(const Point& p) const {
    std::vector<int32_t> items;
    traverse([&](const Box& b, int32_t) { return b.contains(p); },
             [&](const Record& r) {
               if (r.box.contains(p)) items.push_back(r.item);
             });
    return items;
  }

  // Items whose boxes the ray's line meets within the ray's interval.
  std::vector<int32_t> getIntersectingRecords(const LimitedRayN<D>& ray) const {
    std::vector<int32_t> items;
    traverse([&](const Box& b, int32_t) { return hits(b, ray); },
             [&](const Record& r) {
               if (hits(r.box, ray)) items.push_back(r.item);
             });
    return items;
  }

  // The item with the least `distance(item)` below `bound`, or -1; boxes
  // farther from `p` than the best so far are skipped, so `distance` must
  // not be smaller than the distance from `p` to the item's box.
  template <typename Distance>
  std::pair<int32_t, float> findNearest(const Point& p, float bound, Distance&& distance) const {
    int32_t best = -1;
    float bestDistance = bound;
    if (nodes_.empty()) return {best, bestDistance};
    std::vector<std::pair<float, int32_t>> pending{{nodes_[0].bounds.distanceSquared(p), 0}};
    while (!pending.empty()) {
      const auto [boxDistanceSquared, index] = pending.back();
      pending.pop_back();
      if (boxDistanceSquared > bestDistance * bestDistance) continue;
      const Node& node = nodes_[static_cast<size_t>(index)];
      if (node.firstChild < 0) {
        for (int32_t r = node.begin; r < node.end; ++r) {
          const Record& record = records_[static_cast<size_t>(r)];
          const float d = distance(record.item);
          if (d < bestDistance || (d == bestDistance && best >= 0 && record.item < best)) {
            bestDistance = d;
            best = record.item;
          }
        }
        continue;
      }
      const float d0 = nodes_[static_cast<size_t>(node.firstChild)].bounds.distanceSquared(p);
      const float d1 = nodes_[static_cast<size_t>(node.firstChild + 1)].bounds.distanceSquared(p);
      // The nearer child is taken first.
      if (d0 <= d1) {
        pending.push_back({d1, node.firstChild + 1});
        pending.push_back({d0, node.firstChild});
      } else {
        pending.push_back({d0, node.firstChild});
        pending.push_back({d1, node.firstChild + 1});
      }
    }
    return {best, bestDistance};
  }

  // Whether the ray's line meets `box` within the ray's interval.
  static bool hits(const Box& box, const LimitedRayN<D>& ray) {
    float t0 = ray.tMin;
    float t1 = ray.tMax;
    for (int i = 0; i < D; ++i) {
      if (ray.direction[i] == 0.0f) {
        if (ray.origin[i] < box.min[i] || ray.origin[i] > box.max[i]) return false;
        continue;
      }
      const float inverse = 1.0f / ray.direction[i];
      float near = (box.min[i] - ray.origin[i]) * inverse;
      float far = (box.max[i] - ray.origin[i]) * inverse;
      if (near > far) std::swap(near, far);
      t0 = std::max(t0, near);
      t1 = std::min(t1, far);
      if (t0 > t1) return false;
    }
    return true;
  }

 private:
  static int splitAxis(const Box& bounds) {
    std::array<float, D> extent;
    for (int i = 0; i < D; ++i) extent[i] = bounds.max[i] - bounds.min[i];
    if constexpr (D == 2) {
      return extent[1] > extent[0] ? 1 : 0;
    } else {
      if (extent[0] > extent[1] && extent[0] > extent[2]) return 0;
      return extent[1] > extent[2] ? 1 : 2;
    }
  }

  void split(size_t index) {
    Node node = nodes_[index];
    Box bounds = Box::empty();
    for (int32_t r = node.begin; r < node.end; ++r) bounds.extend(records_[static_cast<size_t>(r)].box);
    nodes_[index].bounds = bounds;
    if (node.end - node.begin <= leafSize_) {
      records_[static_cast<size_t>(node.end - 1)].endOfLeaf = true;
      return;
    }
    const int axis = splitAxis(bounds);
    const int32_t middle = (node.begin + node.end) / 2;
    auto centreLess = [axis](const Record& a, const Record& b) {
      const float ca = a.box.min[axis] + a.box.max[axis];
      const float cb = b.box.min[axis] + b.box.max[axis];
      return ca < cb || (ca == cb && a.item < b.item);
    };
    std::nth_element(records_.begin() + node.begin, records_.begin() + middle, records_.begin() + node.end,
                     centreLess);
    const auto first = static_cast<int32_t>(nodes_.size());
    nodes_[index].firstChild = first;
    nodes_.push_back({Box::empty(), node.begin, middle});
    nodes_.push_back({Box::empty(), middle, node.end});
    split(static_cast<size_t>(first));
    split(static_cast<size_t>(first) + 1);
  }

  std::vector<Record> records_;
  std::vector<Node> nodes_;
  int32_t leafSize_ = 1;
};

using Bvh3 = Bvh<3>;
using Bvh2 = Bvh<2>;
using LimitedRay = LimitedRayN<3>;

}  // namespace Harnel
