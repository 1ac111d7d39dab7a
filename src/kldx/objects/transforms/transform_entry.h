#pragma once
// The stored form of a node transform: a rotation, an upper-triangular
// scale-shear and an offset, so that moves can rotate and scale a node
// separately. Plus the transform arithmetic the tree needs.

#include <cstdint>

#include "kutils/maths/vector.h"

namespace kldx {

// a ∘ b: first b, then a.
KUtils::Transform compose(const KUtils::Transform& a, const KUtils::Transform& b);
// The inverse in double precision; all zero for a singular matrix.
KUtils::Transform inverse(const KUtils::Transform& t);
KUtils::Matrix transpose(const KUtils::Matrix& m);
inline constexpr KUtils::Transform kIdentityTransform{KUtils::Matrix::identity(), {}};
inline bool isIdentity(const KUtils::Transform& t) { return t == kIdentityTransform; }

struct ObjectTransformEntry {
  KUtils::Matrix rotation = KUtils::Matrix::identity();    // orthonormal, determinant +1
  KUtils::Matrix scaleShear = KUtils::Matrix::identity();  // upper triangular; a reflection sits in [2][2]
  KUtils::Vector offset;

  // Decomposes by Gram-Schmidt. A column that depends on the ones before it
  // gets a perpendicular axis and a zero scale, so the entry still stands
  // for the given matrix. A pure rotation or a pure scale is kept unrounded.
  static ObjectTransformEntry fromTransform(const KUtils::Transform& t);
  KUtils::Transform toTransform() const { return {matrix(), offset}; }
  KUtils::Matrix matrix() const { return rotation * scaleShear; }

  friend bool operator==(const ObjectTransformEntry&, const ObjectTransformEntry&) = default;
};

// A node's up-axis conversion: code 0 none, 1 and 2 the two axis swaps.
struct AxisConversion {
  int32_t code = 0;
  float scale = 1.0f;
};

// The conversion's matrix (offset zero).
KUtils::Transform makeUpAxisMatrix(const AxisConversion& conversion);

}  // namespace kldx
