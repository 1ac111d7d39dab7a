#pragma once
// Whether any two of a set of segments cross (`segmentsCross`: touching and
// overlapping along a line are no crossing), by a sweep from left to right
// that tests only segments next to each other along the sweep line: n log n
// however long the segments are and however their boxes overlap.
#include <span>
#include <utility>

#include "assets/polygon_regions.h"

namespace kldx {

using PolygonSegment = std::pair<PolygonPoint, PolygonPoint>;

bool anySegmentsCrossBySweep(std::span<const PolygonSegment> segments);

}  // namespace kldx
