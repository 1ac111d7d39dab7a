#pragma once
// Normals for meshes that come without them, or whose normals the user asks
// to have smoothed: each triangle corner averages the faces around its point
// that turn from the corner's own face by at most the smoothing angle, so
// edges sharper than the angle stay hard.
#include <array>
#include <cstdint>
#include <vector>

using NormalPoint = std::array<float, 3>;

// One unit normal per corner of `corners` (three a triangle, indices into
// `points`). Corners at equal points are smoothed together whatever their
// indices, so a mesh split at its UV seams is smooth across them. The faces
// are weighted by their angles at the point; a corner of a degenerate face
// takes its neighbours' normal, or (0, 0, 0) without any.
std::vector<NormalPoint> hardEdgeNormals(const std::vector<NormalPoint>& points, const std::vector<int32_t>& corners,
                                         float angleDegrees);
