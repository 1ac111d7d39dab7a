#pragma once
// Planar outlines cut into triangles: one list of 2D points holding one or
// more closed loops (each ends at the first later point within 1e-6 of its
// start) becomes regions (an outer loop and the loops of its holes), each
// cut into triangles by a sweep (monotone_triangulation.h). Regions have clockwise outer loops and
// counter-clockwise holes in a y-up frame. Tests use the tolerance 1e-12.
#include <array>
#include <vector>

namespace kldx {

struct PolygonPoint {
  double x = 0;
  double y = 0;
};

using PolygonPoints = std::vector<PolygonPoint>;

class TriCallback {
 public:
  virtual void emitTriangle(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c) = 0;
  virtual ~TriCallback() = default;
};

// The sum over the loop of (x_i + x_i+1) x (y_i+1 - y_i): twice the signed
// area, positive for a counter-clockwise loop; 0 for no points.
double polygonDoubledArea(const PolygonPoints& loop);

bool segmentsCross(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c, const PolygonPoint& d);
bool pointInTriangle(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c, const PolygonPoint& p);
// On the loop's boundary counts as inside.
bool pointInLoop(const PolygonPoints& loop, const PolygonPoint& p);

// Whether two paths through the same point `p` cross there: one loop's
// path u -> p -> n and the other's pa -> p -> na.
bool crossesAtSharedVertex(const PolygonPoint& p, const PolygonPoint& u, const PolygonPoint& n, const PolygonPoint& pa,
                           const PolygonPoint& na);

enum class LoopRelation { Meet, Inside, Holds, Apart };

// How the clockwise loop `a` (with its closing repeat) lies to the
// clockwise loop `b`: their boundaries meet (they cross, or one's point lies
// on the other's edge or both pass through a point, the paths crossing the
// other's there or running along it), and `pieces` gets the parts of `a`
// outside `b`, each clockwise with its closing repeat; else `a` lies inside
// `b`, `b` inside `a`, or they lie apart (`pieces` gets `a` whole).
LoopRelation compareLoops(const PolygonPoints& a, const PolygonPoints& b, std::vector<PolygonPoints>& pieces);

// The regions of the outline, each its outer loop's points followed by
// those of its holes (every loop keeping its closing repeat). A loop inside
// another becomes its hole, a loop inside a hole a region of its own;
// points after the last closed loop are dropped. Where the boundaries of
// two loops meet (compareLoops), the larger loses the overlap: it becomes
// its pieces outside the smaller, which stays whole.
std::vector<PolygonPoints> buildPolygonRegions(const PolygonPoints& outline);

// The triangles of one region (its loops one after another, each ending
// where its first point comes back), counter-clockwise; a region two of
// whose loops' edges cross emits nothing.
void earClipTriangulate(const PolygonPoints& region, TriCallback& callback);

// Both steps over the whole outline.
void triangulatePolygonRegions(const PolygonPoints& outline, TriCallback& callback);

}  // namespace kldx
