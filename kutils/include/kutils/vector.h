#pragma once
// The renderer's single-precision vector, 3x3 matrix and affine transform.
// Plain values with a fixed layout: they are stored and exchanged as flat runs
// of floats.

namespace KUtils {

struct Vector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Three column vectors.
struct Matrix {
  Vector c0;
  Vector c1;
  Vector c2;
};

// A matrix followed by an offset.
struct Transform {
  Matrix m;
  Vector offset;
};

static_assert(sizeof(Vector) == 3 * sizeof(float));
static_assert(sizeof(Matrix) == 9 * sizeof(float));
static_assert(sizeof(Transform) == 12 * sizeof(float));

}  // namespace KUtils
