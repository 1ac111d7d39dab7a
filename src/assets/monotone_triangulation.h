#pragma once
// Triangles of a region with holes in n log n: a sweep from the top down
// cuts the region into pieces monotone in y (diagonals at its split and
// merge corners), and each piece is cut in one pass down its two chains.
// The cost does not grow with how the outline's corners sit, where ear
// clipping's containment tests grow with the corners near each ear (long
// spikes side by side).
#include <span>

#include "assets/polygon_regions.h"

namespace kldx {

// Emits the triangles of the region bounded by `loops` (the outer loop
// first, then its holes; any orientation, with or without a closing
// repeat), each counter-clockwise. The loops must not cross one another or
// themselves; loops of fewer than three distinct corners are passed over.
void triangulateMonotonePieces(std::span<const PolygonPoints> loops, TriCallback& callback);

}  // namespace kldx
