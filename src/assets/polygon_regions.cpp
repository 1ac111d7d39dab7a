#include "assets/polygon_regions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "assets/monotone_triangulation.h"
#include "assets/segment_sweep.h"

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

// Whether two edges of the loops (each point to the next within a loop)
// cross.
bool anyLoopsCross(const std::vector<PolygonPoints>& loops) {
  std::vector<PolygonSegment> edges;
  for (const PolygonPoints& loop : loops) {
    for (size_t e = 0; e + 1 < loop.size(); ++e) edges.emplace_back(loop[e], loop[e + 1]);
  }
  return anySegmentsCrossBySweep(edges);
}

struct Loop {
  PolygonPoints points;
  double area = 0;
  std::vector<Loop*> children;
  PolygonPoint lo, hi;  // bounds

};

void computeBounds(Loop& loop) {
  loop.lo = loop.hi = loop.points.front();
  for (const PolygonPoint& q : loop.points) {
    loop.lo = {std::min(loop.lo.x, q.x), std::min(loop.lo.y, q.y)};
    loop.hi = {std::max(loop.hi.x, q.x), std::max(loop.hi.y, q.y)};
  }
}

bool boundsMeet(const Loop& a, const Loop& b) {
  return a.lo.x <= b.hi.x + kTolerance && b.lo.x <= a.hi.x + kTolerance && a.lo.y <= b.hi.y + kTolerance &&
         b.lo.y <= a.hi.y + kTolerance;
}

// Calls `visit(edgeA, edgeB)` for every edge of `a` and edge of `b` (both
// without their closing repeats; edge e runs from point e to the next)
// whose spans in x meet, by a sweep over the spans: only those can cross or
// touch.
template <typename Visit>
void visitNearEdges(const PolygonPoints& a, const PolygonPoints& b, Visit visit) {
  struct Span {
    double lo, hi;
    size_t edge;
    bool ofB;
  };
  std::vector<Span> spans;
  const auto addSpans = [&spans](const PolygonPoints& loop, bool ofB) {
    for (size_t e = 0; e < loop.size(); ++e) {
      const PolygonPoint& p = loop[e];
      const PolygonPoint& q = loop[(e + 1) % loop.size()];
      spans.push_back({std::min(p.x, q.x), std::max(p.x, q.x), e, ofB});
    }
  };
  addSpans(a, false);
  addSpans(b, true);
  std::sort(spans.begin(), spans.end(), [](const Span& l, const Span& r) { return l.lo < r.lo; });
  std::vector<const Span*> open[2];
  for (const Span& span : spans) {
    std::vector<const Span*>& others = open[span.ofB ? 0 : 1];
    std::erase_if(others, [&](const Span* other) { return other->hi < span.lo - kTolerance; });
    for (const Span* other : others) visit(span.ofB ? other->edge : span.edge, span.ofB ? span.edge : other->edge);
    open[span.ofB ? 1 : 0].push_back(&span);
  }
}

// How far along the edge from `from` to `to` the point `p` on it lies.
double along(const PolygonPoint& from, const PolygonPoint& to, const PolygonPoint& p) {
  const PolygonPoint d = minus(to, from);
  return (d.x * (p.x - from.x) + d.y * (p.y - from.y)) / squaredLength(d);
}

// Where two loops' boundaries meet: a node of the joined graph placed on a
// ring at `key`, its edge's index plus how far along that edge it lies.
struct RingPlace {
  double key = 0;
  size_t node = 0;
};

}  // namespace

bool crossesAtSharedVertex(const PolygonPoint& p, const PolygonPoint& u, const PolygonPoint& n, const PolygonPoint& pa,
                           const PolygonPoint& na) {
  const int h = sign(cross(minus(p, u), minus(n, u)));
  const int r = sign(cross(minus(p, u), minus(pa, u)));
  const int v = sign(cross(minus(p, u), minus(na, u)));
  const int w = sign(cross(minus(n, p), minus(pa, p)));
  const int a = sign(cross(minus(n, p), minus(na, p)));
  if (h == r && h == w) return !(h == v && h == a);
  return h == v && h == a;
}

LoopRelation compareLoops(const PolygonPoints& aLoop, const PolygonPoints& bLoop, std::vector<PolygonPoints>& pieces) {
  const PolygonPoints a(aLoop.begin(), aLoop.end() - 1), b(bLoop.begin(), bLoop.end() - 1);
  const size_t na = a.size(), nb = b.size();
  const auto pointA = [&](size_t k) -> const PolygonPoint& { return a[k % na]; };
  const auto pointB = [&](size_t k) -> const PolygonPoint& { return b[k % nb]; };
  // Nodes: the points of `a`, those of `b`, then the crossings. Each ring
  // lists its own points and the nodes of the other loop that join it.
  std::vector<PolygonPoint> nodes(a);
  nodes.insert(nodes.end(), b.begin(), b.end());
  std::vector<RingPlace> ringA, ringB;
  std::vector<bool> onBoth(na + nb, false);
  // The point of `a` a point of `b` takes the place of on ring A.
  std::vector<size_t> replacedBy(na, SIZE_MAX);
  visitNearEdges(a, b, [&](size_t e, size_t g) {
    const PolygonPoint& f = pointA(e);
    const PolygonPoint& t = pointA(e + 1);
    const PolygonPoint& s = pointB(g);
    const PolygonPoint& v = pointB(g + 1);
    const size_t vNode = na + (g + 1) % nb, tIndex = (e + 1) % na;
    if (segmentsCross(s, v, f, t)) {
      // Crossing edges are never parallel, so the denominator is not 0.
      const PolygonPoint r = minus(v, s), d = minus(t, f), w = minus(f, s);
      const double h = cross(r, d);
      const double alongB = cross(w, d) / h, alongA = cross(w, r) / h;
      ringA.push_back({static_cast<double>(e) + alongA, nodes.size()});
      ringB.push_back({static_cast<double>(g) + alongB, nodes.size()});
      nodes.push_back({s.x + r.x * alongB, s.y + r.y * alongB});
      onBoth.push_back(true);
      return;
    }
    const PolygonPoint edgeA = minus(t, f), edgeB = minus(v, s);
    // The end of the edge of `b` on the edge of `a`, its path turning to
    // either side of it there (or running along it).
    if (!onBoth[vNode] && pointStrictlyOnSegment(f, t, v) &&
        sign(cross(edgeA, minus(pointB(g + 2), f))) != sign(cross(edgeA, minus(s, f)))) {
      ringA.push_back({static_cast<double>(e) + along(f, t, v), vNode});
      onBoth[vNode] = true;
    }
    // The end of the edge of `a` on the edge of `b`, likewise.
    if (!onBoth[tIndex] && replacedBy[tIndex] == SIZE_MAX && pointStrictlyOnSegment(s, v, t) &&
        sign(cross(edgeB, minus(f, s))) != sign(cross(edgeB, minus(pointA(e + 2), s)))) {
      ringB.push_back({static_cast<double>(g) + along(s, v, t), tIndex});
      onBoth[tIndex] = true;
    }
    // A point both loops pass through, where their paths cross: one node
    // on both rings.
    if (!onBoth[vNode] && !onBoth[tIndex] && replacedBy[tIndex] == SIZE_MAX && samePoint(v, t) &&
        crossesAtSharedVertex(v, s, pointB(g + 2), f, pointA(e + 2))) {
      replacedBy[tIndex] = vNode;
      onBoth[vNode] = true;
    }
  });
  // Nothing noted: one holds the other, or they lie apart.
  if (std::find(onBoth.begin(), onBoth.end(), true) == onBoth.end()) {
    if (std::all_of(a.begin(), a.end(), [&](const PolygonPoint& p) { return pointInLoop(b, p); }))
      return LoopRelation::Inside;
    if (std::all_of(b.begin(), b.end(), [&](const PolygonPoint& p) { return pointInLoop(a, p); }))
      return LoopRelation::Holds;
    pieces.push_back(aLoop);
    return LoopRelation::Apart;
  }
  for (size_t k = 0; k < na; ++k) ringA.push_back({static_cast<double>(k), replacedBy[k] == SIZE_MAX ? k : replacedBy[k]});
  for (size_t k = 0; k < nb; ++k) ringB.push_back({static_cast<double>(k), na + k});
  // A loop's own point comes before the nodes on the edge it starts.
  const auto byKey = [](const RingPlace& l, const RingPlace& r) { return l.key < r.key; };
  std::stable_sort(ringA.begin(), ringA.end(), byKey);
  std::stable_sort(ringB.begin(), ringB.end(), byKey);
  std::vector<size_t> nextA(nodes.size(), SIZE_MAX), previousB(nodes.size(), SIZE_MAX);
  for (size_t k = 0; k < ringA.size(); ++k) nextA[ringA[k].node] = ringA[(k + 1) % ringA.size()].node;
  for (size_t k = 0; k < ringB.size(); ++k) previousB[ringB[(k + 1) % ringB.size()].node] = ringB[k].node;
  // A walk forward along `a` turns at every node on both rings onto `b`
  // backwards (and back onto `a` at the next one): it follows `a` outside
  // `b` and `b` inside `a`. The walks that turn clockwise are the pieces.
  std::vector<bool> visited(2 * nodes.size(), false);
  for (const RingPlace& place : ringA) {
    const size_t start = place.node;
    if (visited[2 * start]) continue;
    PolygonPoints walked;
    size_t node = start;
    bool onB = false;
    while (!visited[2 * node + (onB ? 1 : 0)]) {
      visited[2 * node + (onB ? 1 : 0)] = true;
      walked.push_back(nodes[node]);
      node = onB ? previousB[node] : nextA[node];
      if (onBoth[node]) onB = !onB;
    }
    if (node != start || onB || polygonDoubledArea(walked) >= -kTolerance) continue;
    walked.push_back(walked.front());
    pieces.push_back(std::move(walked));
  }
  return LoopRelation::Meet;
}

namespace {

// Gives `loop` the first of `outside` (the pieces of itself left by a loop
// that crossed it) and new loops the others, added to `pieces`; each child
// goes to the piece that holds its first point.
void splitLoop(Loop& loop, std::vector<PolygonPoints> outside, std::vector<Loop*>& pieces,
               std::vector<std::unique_ptr<Loop>>& owned) {
  std::vector<Loop*> children = std::move(loop.children);
  loop.children.clear();
  std::vector<Loop*> made{&loop};
  for (size_t k = 0; k < outside.size(); ++k) {
    Loop* piece = k == 0 ? &loop : made.emplace_back(owned.emplace_back(std::make_unique<Loop>()).get());
    piece->points = std::move(outside[k]);
    piece->area = polygonDoubledArea(piece->points);
    computeBounds(*piece);
  }
  for (Loop* child : children) {
    const auto holder = std::find_if(made.begin(), made.end(),
                                     [&](const Loop* piece) { return pointInLoop(piece->points, child->points.front()); });
    (holder == made.end() ? loop : **holder).children.push_back(child);
  }
  pieces.insert(pieces.end(), made.begin() + 1, made.end());
}

// Appends the loop's points to region `region` in the wanted orientation
// (outer loops clockwise, holes counter-clockwise), then its children with
// the other one. A loop at even depth starts a region of its own; a hole
// belongs to its parent's.
void flattenRegionTree(const Loop& loop, int depth, size_t region, std::vector<PolygonPoints>& regions) {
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
  for (const Loop* child : loop.children) flattenRegionTree(*child, depth + 1, region, regions);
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
    computeBounds(*loop);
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
  // A larger loop whose boundary crosses or touches a smaller one's loses
  // the overlap: it becomes its pieces outside the smaller, each compared
  // with the loops smaller still, the first in its place and the others
  // after it. A loop every point of which lies in a larger one (or one of
  // its pieces), their boundaries meeting nowhere else, is that one's child.
  for (size_t d = list.size() >= 2 ? list.size() - 1 : 0; d-- > 0;) {
    std::vector<Loop*> pieces{list[d]};
    for (size_t f = list.size() - 1; f > d; --f) {
      Loop* b = list[f];
      for (size_t i = 0; i < pieces.size(); ++i) {
        Loop* a = pieces[i];
        if (!boundsMeet(*a, *b)) continue;
        std::vector<PolygonPoints> outside;
        const LoopRelation relation = compareLoops(a->points, b->points, outside);
        if (relation == LoopRelation::Meet && !outside.empty()) splitLoop(*a, std::move(outside), pieces, owned);
        if (relation != LoopRelation::Holds) continue;
        a->children.push_back(b);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(f));
        break;
      }
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(d) + 1, pieces.begin() + 1, pieces.end());
  }
  std::vector<PolygonPoints> regions;
  for (const Loop* loop : list) flattenRegionTree(*loop, 0, 0, regions);
  return regions;
}

void earClipTriangulate(const PolygonPoints& p, TriCallback& callback) {
  // The region's loops (its outer one, then its holes), each ending where
  // its first point comes back or with the points.
  std::vector<PolygonPoints> loops;
  for (size_t start = 0; start < p.size();) {
    size_t end = start + 1;
    while (end < p.size() && !samePoint(p[end], p[start])) ++end;
    loops.emplace_back(p.begin() + static_cast<std::ptrdiff_t>(start),
                       p.begin() + static_cast<std::ptrdiff_t>(std::min(end + 1, p.size())));
    start = end + 1;
  }
  if (anyLoopsCross(loops)) return;
  triangulateMonotonePieces(loops, callback);
}

void triangulatePolygonRegions(const PolygonPoints& outline, TriCallback& callback) {
  for (const PolygonPoints& region : buildPolygonRegions(outline)) earClipTriangulate(region, callback);
}

}  // namespace kldx
