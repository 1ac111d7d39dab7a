#pragma once
// The geometry of the manipulator's frame: its orientation from an object's
// matrix, its size in pixels and the angles of its rotation arc.

#include "kutils/maths/vector.h"

namespace kldx {

// The columns of `m` made orthonormal in order (X, then Y without its X part,
// then Z without both). A column too short to normalise stops the process:
// it and the following ones stay as they are. A mirrored matrix (negative
// determinant) gets Z negated so the frame stays right-handed.
KUtils::Matrix orthonormalAxes(const KUtils::Matrix& m);

// The world size of one viewport pixel at depth `depth` along the view axis:
// `orthographicWidth` / `viewportWidth` for an orthographic camera (width
// above 0), else depth * tan(fov / 2) / (viewportWidth / 2).
float pixelSizeAt(float depth, float fovRadians, float orthographicWidth, int viewportWidth);

// The angle brought into [0, 2 pi] by whole turns.
float wrapToTurn(float angle);

}  // namespace kldx
