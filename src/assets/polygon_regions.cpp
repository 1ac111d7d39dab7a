#include "assets/polygon_regions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>

namespace kldx {

namespace {

constexpr double kTolerance = 1e-12;

int sign(double v) { return v > -kTolerance && v < kTolerance ? 0 : (v < 0 ? -1 : 1); }
double cross(const PolygonPoint& u, const PolygonPoint& v) { return u.x * v.y - u.y * v.x; }
PolygonPoint minus(const PolygonPoint& a, const PolygonPoint& b) { return {a.x - b.x, a.y - b.y}; }
double squaredLength(const PolygonPoint& v) { return v.x * v.x + v.y * v.y; }
bool samePoint(const PolygonPoint& a, const PolygonPoint& b) {
  return std::fabs(a.x - b.x) <= kTolerance && std::fabs(a.y - b.y) <= kTolerance;
}

bool pointStrictlyOnSegment(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& p) {
  const double c = cross(minus(b, a), minus(p, a));
  if (!(c == 0 || sign(c) == 0)) return false;
  const double edge = squaredLength(minus(b, a));
  return edge - squaredLength(minus(p, a)) > kTolerance && edge - squaredLength(minus(p, b)) > kTolerance;
}

// A tree of boxes (a bounding-volume hierarchy split at the median of the
// longer axis) over a region's edges or points: a box asks only the items
// whose boxes meet it, in about log n steps, however the outline's points
// cluster. Items can be taken out; emptied branches are then skipped.
class BoxTree {
 public:
  struct Box {
    PolygonPoint lo, hi;
  };

  explicit BoxTree(std::vector<Box> boxes) : boxes_(std::move(boxes)), alive_(boxes_.size(), true) {
    order_.resize(boxes_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    leafOf_.resize(boxes_.size());
    if (!order_.empty()) build(0, order_.size(), -1);
  }
  // Calls `visit` with every item left whose box meets the box from `lo`
  // to `hi`, until it answers true.
  template <class Visit>
  void query(const PolygonPoint& lo, const PolygonPoint& hi, Visit visit) const {
    if (nodes_.empty()) return;
    // Depth first: never more nodes waiting than the tree is deep, and a
    // median split keeps it under 64 levels.
    std::array<int32_t, 64> stack;
    size_t waiting = 0;
    stack[waiting++] = 0;
    while (waiting > 0) {
      const Node& node = nodes_[static_cast<size_t>(stack[--waiting])];
      if (node.live == 0 || !meets(node.box, lo, hi)) continue;
      if (node.left < 0) {
        for (size_t k = node.first; k < node.first + node.count; ++k) {
          const size_t item = order_[k];
          if (alive_[item] && meets(boxes_[item], lo, hi) && visit(item)) return;
        }
        continue;
      }
      stack[waiting++] = node.left;
      stack[waiting++] = node.right;
    }
  }
  void remove(size_t item) {
    if (!alive_[item]) return;
    alive_[item] = false;
    for (int32_t node = leafOf_[item]; node >= 0; node = nodes_[static_cast<size_t>(node)].parent)
      --nodes_[static_cast<size_t>(node)].live;
  }

 private:
  struct Node {
    Box box;
    size_t first = 0, count = 0;
    int32_t left = -1, right = -1, parent = -1;
    size_t live = 0;
  };
  static constexpr size_t kLeafItems = 8;

  static bool meets(const Box& box, const PolygonPoint& lo, const PolygonPoint& hi) {
    // The tolerance of the tests reaches a little past the boxes.
    return box.lo.x <= hi.x + kTolerance && lo.x <= box.hi.x + kTolerance && box.lo.y <= hi.y + kTolerance &&
           lo.y <= box.hi.y + kTolerance;
  }
  int32_t build(size_t first, size_t end, int32_t parent) {
    const auto index = static_cast<int32_t>(nodes_.size());
    nodes_.emplace_back();
    Box box = boxes_[order_[first]];
    for (size_t k = first; k < end; ++k) {
      const Box& item = boxes_[order_[k]];
      box = {{std::min(box.lo.x, item.lo.x), std::min(box.lo.y, item.lo.y)},
             {std::max(box.hi.x, item.hi.x), std::max(box.hi.y, item.hi.y)}};
    }
    Node& node = nodes_[static_cast<size_t>(index)];
    node.box = box;
    node.first = first;
    node.count = end - first;
    node.live = end - first;
    node.parent = parent;
    if (end - first <= kLeafItems) {
      for (size_t k = first; k < end; ++k) leafOf_[order_[k]] = index;
      return index;
    }
    const bool alongX = box.hi.x - box.lo.x >= box.hi.y - box.lo.y;
    const auto centre = [&](size_t item) {
      const Box& b = boxes_[item];
      return alongX ? b.lo.x + b.hi.x : b.lo.y + b.hi.y;
    };
    const size_t middle = first + (end - first) / 2;
    std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(first),
                     order_.begin() + static_cast<std::ptrdiff_t>(middle),
                     order_.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](size_t a, size_t b) { return centre(a) < centre(b); });
    const int32_t left = build(first, middle, index);
    const int32_t right = build(middle, end, index);
    nodes_[static_cast<size_t>(index)].left = left;
    nodes_[static_cast<size_t>(index)].right = right;
    return index;
  }

  std::vector<Box> boxes_;
  std::vector<bool> alive_;
  std::vector<size_t> order_;
  std::vector<int32_t> leafOf_;
  std::vector<Node> nodes_;
};

BoxTree::Box boxOf(std::initializer_list<PolygonPoint> points) {
  BoxTree::Box box{*points.begin(), *points.begin()};
  for (const PolygonPoint& q : points) {
    box.lo = {std::min(box.lo.x, q.x), std::min(box.lo.y, q.y)};
    box.hi = {std::max(box.hi.x, q.x), std::max(box.hi.y, q.y)};
  }
  return box;
}

// Whether two of the edges from each point to the next (the last point's
// edge to the first not among them) cross.
bool anySegmentsCross(const PolygonPoints& p) {
  std::vector<BoxTree::Box> boxes;
  for (size_t e = 0; e + 1 < p.size(); ++e) boxes.push_back(boxOf({p[e], p[e + 1]}));
  const BoxTree tree(boxes);
  for (size_t e = 0; e < boxes.size(); ++e) {
    bool crossed = false;
    tree.query(boxes[e].lo, boxes[e].hi, [&](size_t other) {
      return crossed = other > e && segmentsCross(p[e], p[e + 1], p[other], p[other + 1]);
    });
    if (crossed) return true;
  }
  return false;
}

struct Loop {
  PolygonPoints points;
  double area = 0;
  std::vector<Loop*> children;
  PolygonPoint lo, hi;  // bounds

  // Whether `other` may lie in this loop: its bounds lie in these (a loop
  // whose bounds stick out has a point outside), within the tolerance.
  bool mayHold(const Loop& other) const {
    return other.lo.x >= lo.x - kTolerance && other.lo.y >= lo.y - kTolerance && other.hi.x <= hi.x + kTolerance &&
           other.hi.y <= hi.y + kTolerance;
  }
};

// Appends the loop's points to region `region` in the wanted orientation
// (outer loops clockwise, holes counter-clockwise), then its children with
// the other one. A loop at even depth starts a region of its own; a hole
// belongs to its parent's.
void flatten(const Loop& loop, int depth, size_t region, std::vector<PolygonPoints>& regions) {
  const bool outer = depth % 2 == 0;
  if (outer) {
    region = regions.size();
    regions.emplace_back();
  }
  PolygonPoints& points = regions[region];
  if (outer ? loop.area <= 0 : loop.area > 0) {
    points.insert(points.end(), loop.points.begin(), loop.points.end());
  } else {
    points.insert(points.end(), loop.points.rbegin(), loop.points.rend());
  }
  for (const Loop* child : loop.children) flatten(*child, depth + 1, region, regions);
}

}  // namespace

double polygonDoubledArea(const PolygonPoints& loop) {
  double sum = 0;
  const size_t n = loop.size();
  for (size_t i = 0; i < n; ++i) {
    const PolygonPoint& p = loop[i];
    const PolygonPoint& q = loop[(i + 1) % n];
    sum += (p.x + q.x) * (q.y - p.y);
  }
  return sum;
}

bool segmentsCross(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c, const PolygonPoint& d) {
  const PolygonPoint ab = minus(b, a), cd = minus(d, c);
  return sign(cross(ab, minus(c, a))) * sign(cross(ab, minus(d, a))) < 0 &&
         sign(cross(cd, minus(a, c))) * sign(cross(cd, minus(b, c))) < 0;
}

bool pointInTriangle(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c, const PolygonPoint& p) {
  const int s = sign(cross(minus(b, a), minus(c, a)));
  return s == sign(cross(minus(b, a), minus(p, a))) && s == sign(cross(minus(c, b), minus(p, b))) &&
         s == sign(cross(minus(a, c), minus(p, c)));
}

bool pointInLoop(const PolygonPoints& loop, const PolygonPoint& p) {
  const size_t n = loop.size();
  const PolygonPoint far{p.x + 12341341.12345, p.y + 13343434.14541};
  size_t crossings = 0;
  for (size_t i = 0; i < n; ++i) {
    const PolygonPoint& a = loop[i];
    const PolygonPoint& b = loop[(i + 1) % n];
    if (samePoint(p, a) || pointStrictlyOnSegment(a, b, p)) return true;
    crossings += segmentsCross(a, b, p, far) ? 1 : 0;
  }
  return crossings % 2 == 1;
}

std::vector<PolygonPoints> buildPolygonRegions(const PolygonPoints& outline) {
  std::vector<std::unique_ptr<Loop>> owned;
  // Loops end at the first later point within 1e-6 of their start (tested
  // in single precision), which they keep.
  for (size_t start = 0; start < outline.size();) {
    const float sx = static_cast<float>(outline[start].x), sy = static_cast<float>(outline[start].y);
    size_t end = start + 1;
    for (; end < outline.size(); ++end) {
      const float dx = static_cast<float>(outline[end].x) - sx, dy = static_cast<float>(outline[end].y) - sy;
      if (std::sqrt(dx * dx + dy * dy) < 1e-6f) break;
    }
    if (end >= outline.size()) break;
    auto loop = std::make_unique<Loop>();
    loop->points.assign(outline.begin() + static_cast<std::ptrdiff_t>(start),
                        outline.begin() + static_cast<std::ptrdiff_t>(end) + 1);
    loop->area = polygonDoubledArea(loop->points);
    loop->lo = loop->hi = loop->points.front();
    for (const PolygonPoint& q : loop->points) {
      loop->lo = {std::min(loop->lo.x, q.x), std::min(loop->lo.y, q.y)};
      loop->hi = {std::max(loop->hi.x, q.x), std::max(loop->hi.y, q.y)};
    }
    if (loop->area > 0) {
      std::reverse(loop->points.begin(), loop->points.end());
      loop->area = -loop->area;
    }
    owned.push_back(std::move(loop));
    start = end + 1;
  }
  std::vector<Loop*> list;
  for (const auto& loop : owned) list.push_back(loop.get());
  // Largest first; equal areas keep their outline order.
  std::stable_sort(list.begin(), list.end(),
                   [](const Loop* a, const Loop* b) { return std::fabs(a->area) > std::fabs(b->area); });
  // A loop every point of which lies in a larger one is that one's child.
  for (size_t d = list.size() >= 2 ? list.size() - 1 : 0; d-- > 0;) {
    Loop* a = list[d];
    for (size_t f = list.size() - 1; f > d; --f) {
      Loop* b = list[f];
      const bool inside = a->mayHold(*b) && std::all_of(b->points.begin(), b->points.end(),
                                      [&](const PolygonPoint& p) { return pointInLoop(a->points, p); });
      if (!inside) continue;
      a->children.push_back(b);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(f));
    }
  }
  std::vector<PolygonPoints> regions;
  for (const Loop* loop : list) flatten(*loop, 0, 0, regions);
  return regions;
}

void earClipTriangulate(const PolygonPoints& p, TriCallback& callback) {
  const size_t n = p.size();
  if (n < 3) return;
  if (anySegmentsCross(p)) return;
  std::vector<size_t> previous(n), next(n);
  for (size_t k = 0; k < n; ++k) {
    previous[k] = (k + n - 1) % n;
    next[k] = (k + 1) % n;
  }
  // The ring's vertices, each taken out as it is clipped: an ear asks only
  // the vertices left near it whether they lie inside it.
  std::vector<BoxTree::Box> points(n);
  for (size_t k = 0; k < n; ++k) points[k] = {p[k], p[k]};
  BoxTree vertices(std::move(points));
  const auto holdsAnother = [&](size_t a, size_t g, size_t b) {
    const BoxTree::Box box = boxOf({p[a], p[g], p[b]});
    bool found = false;
    vertices.query(box.lo, box.hi, [&](size_t v) {
      return found = v != a && v != g && v != b && pointInTriangle(p[a], p[g], p[b], p[v]);
    });
    return found;
  };
  // Around the ring, stepping past the vertex after each ear: the ears of a
  // round lie apart and stay small, where clipping next to the last ear
  // would fan ever larger triangles. A whole round without an ear ends the
  // work.
  size_t remaining = n;
  size_t g = 0;
  size_t misses = 0;
  while (remaining > 2 && misses < remaining) {
    const size_t a = previous[g], b = next[g];
    if (cross(minus(p[g], p[a]), minus(p[b], p[a])) > -kTolerance || holdsAnother(a, g, b)) {
      ++misses;
      g = b;
      continue;
    }
    callback.emitTriangle(p[g], p[a], p[b]);
    vertices.remove(g);
    next[a] = b;
    previous[b] = a;
    --remaining;
    misses = 0;
    g = next[b];
  }
}

void triangulatePolygonRegions(const PolygonPoints& outline, TriCallback& callback) {
  for (const PolygonPoints& region : buildPolygonRegions(outline)) earClipTriangulate(region, callback);
}

}  // namespace kldx
