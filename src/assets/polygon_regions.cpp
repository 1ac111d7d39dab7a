#include "assets/polygon_regions.h"

#include <algorithm>
#include <cmath>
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

  // Whether `other` may lie in this loop: its bounds lie in these (a loop
  // whose bounds stick out has a point outside), within the tolerance.
  bool mayHold(const Loop& other) const {
    return other.lo.x >= lo.x - kTolerance && other.lo.y >= lo.y - kTolerance && other.hi.x <= hi.x + kTolerance &&
           other.hi.y <= hi.y + kTolerance;
  }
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

// Where an edge of one loop crosses an edge of the other: the edges (each
// from its loop's point of that index to the next), the point and how far
// along each edge it lies.
struct LoopCrossing {
  size_t edgeA = 0, edgeB = 0;
  double alongA = 0, alongB = 0;
  PolygonPoint point;
};

// Every crossing of an edge of `a` with one of `b` (both without their
// closing repeats), by a sweep over the edges' spans in x: only edges whose
// spans meet are compared.
std::vector<LoopCrossing> loopCrossings(const PolygonPoints& a, const PolygonPoints& b) {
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
  std::vector<LoopCrossing> crossings;
  std::vector<const Span*> open[2];
  for (const Span& span : spans) {
    std::vector<const Span*>& others = open[span.ofB ? 0 : 1];
    std::erase_if(others, [&](const Span* other) { return other->hi < span.lo - kTolerance; });
    const PolygonPoints& mine = span.ofB ? b : a;
    const PolygonPoints& theirs = span.ofB ? a : b;
    const PolygonPoint& p0 = mine[span.edge];
    const PolygonPoint& p1 = mine[(span.edge + 1) % mine.size()];
    for (const Span* other : others) {
      const PolygonPoint& q0 = theirs[other->edge];
      const PolygonPoint& q1 = theirs[(other->edge + 1) % theirs.size()];
      if (!segmentsCross(p0, p1, q0, q1)) continue;
      // Crossing edges are never parallel, so the denominator is not 0.
      const PolygonPoint r = minus(p1, p0), d = minus(q1, q0), w = minus(q0, p0);
      const double h = cross(r, d);
      const double alongMine = cross(w, d) / h, alongTheirs = cross(w, r) / h;
      LoopCrossing& c = crossings.emplace_back();
      c.point = {p0.x + r.x * alongMine, p0.y + r.y * alongMine};
      c.edgeA = span.ofB ? other->edge : span.edge;
      c.edgeB = span.ofB ? span.edge : other->edge;
      c.alongA = span.ofB ? alongTheirs : alongMine;
      c.alongB = span.ofB ? alongMine : alongTheirs;
    }
    open[span.ofB ? 1 : 0].push_back(&span);
  }
  return crossings;
}

// The pieces of loop `a` outside loop `b`, both clockwise, whose edges
// cross: each piece clockwise with its closing repeat; none when the edges
// do not cross. The boundaries are joined into one graph at the crossings;
// a walk forward along `a` turns at every crossing onto `b` backwards (and
// back onto `a` at the next one), so that it follows `a` outside `b` and `b`
// inside `a`. The walks that turn clockwise are the pieces.
std::vector<PolygonPoints> piecesOutside(const PolygonPoints& aLoop, const PolygonPoints& bLoop) {
  const PolygonPoints a(aLoop.begin(), aLoop.end() - 1), b(bLoop.begin(), bLoop.end() - 1);
  const std::vector<LoopCrossing> crossings = loopCrossings(a, b);
  if (crossings.empty()) return {};
  // Nodes: the points of `a`, those of `b`, then the crossings, which lie
  // on both rings.
  std::vector<PolygonPoint> nodes(a);
  nodes.insert(nodes.end(), b.begin(), b.end());
  for (const LoopCrossing& c : crossings) nodes.push_back(c.point);
  const size_t firstCrossing = a.size() + b.size();
  // Each ring's nodes in order: its points, each followed by the crossings
  // on the edge it starts, by their distance along that edge.
  const auto ring = [&](const PolygonPoints& loop, size_t firstNode, bool ofB) {
    std::vector<std::pair<double, size_t>> order;  // (edge + along, node)
    for (size_t k = 0; k < loop.size(); ++k) order.emplace_back(static_cast<double>(k), firstNode + k);
    for (size_t k = 0; k < crossings.size(); ++k) {
      const LoopCrossing& c = crossings[k];
      // A crossing lies strictly inside both edges: after the edge's start.
      order.emplace_back(static_cast<double>(ofB ? c.edgeB : c.edgeA) + (ofB ? c.alongB : c.alongA),
                         firstCrossing + k);
    }
    std::stable_sort(order.begin(), order.end());
    return order;
  };
  std::vector<size_t> nextA(nodes.size(), 0), previousB(nodes.size(), 0);
  const auto ringA = ring(a, 0, false), ringB = ring(b, a.size(), true);
  for (size_t k = 0; k < ringA.size(); ++k) nextA[ringA[k].second] = ringA[(k + 1) % ringA.size()].second;
  for (size_t k = 0; k < ringB.size(); ++k) previousB[ringB[(k + 1) % ringB.size()].second] = ringB[k].second;
  // A walk's state: a node and whether it goes along `b`.
  std::vector<bool> visited(2 * nodes.size(), false);
  std::vector<PolygonPoints> pieces;
  for (size_t start = 0; start < nodes.size(); ++start) {
    if (start >= a.size() && start < firstCrossing) continue;  // not on `a`
    if (visited[2 * start]) continue;
    PolygonPoints walked;
    size_t node = start;
    bool onB = false;
    while (!visited[2 * node + (onB ? 1 : 0)]) {
      visited[2 * node + (onB ? 1 : 0)] = true;
      walked.push_back(nodes[node]);
      node = onB ? previousB[node] : nextA[node];
      if (node >= firstCrossing) onB = !onB;
    }
    if (node != start || onB || polygonDoubledArea(walked) >= -kTolerance) continue;
    walked.push_back(walked.front());
    pieces.push_back(std::move(walked));
  }
  return pieces;
}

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
  // A larger loop whose edges cross a smaller one's loses the overlap: it
  // becomes its pieces outside the smaller, each compared with the loops
  // smaller still, the first in its place and the others after it. A loop
  // every point of which lies in a larger one (or one of its pieces) is
  // that one's child.
  for (size_t d = list.size() >= 2 ? list.size() - 1 : 0; d-- > 0;) {
    std::vector<Loop*> pieces{list[d]};
    for (size_t f = list.size() - 1; f > d; --f) {
      Loop* b = list[f];
      for (size_t i = 0; i < pieces.size(); ++i) {
        Loop* a = pieces[i];
        if (!boundsMeet(*a, *b)) continue;
        if (std::vector<PolygonPoints> outside = piecesOutside(a->points, b->points); !outside.empty()) {
          splitLoop(*a, std::move(outside), pieces, owned);
          continue;
        }
        const bool inside = a->mayHold(*b) && std::all_of(b->points.begin(), b->points.end(),
                                        [&](const PolygonPoint& p) { return pointInLoop(a->points, p); });
        if (!inside) continue;
        a->children.push_back(b);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(f));
        break;
      }
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(d) + 1, pieces.begin() + 1, pieces.end());
  }
  std::vector<PolygonPoints> regions;
  for (const Loop* loop : list) flatten(*loop, 0, 0, regions);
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
