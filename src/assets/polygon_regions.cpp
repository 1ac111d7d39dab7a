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
