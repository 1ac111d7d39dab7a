/*
 * Splits a transform's matrix into a rotation times an upper-triangular scale-shear, and supplies
 * the box, compose, inverse and up-axis helpers around it. The splitting runs in doubles and is
 * rounded to float only when the entry is filled, so multiplying the two stored matrices gives the
 * input back up to float rounding. The order of the Gram-Schmidt steps matters, since each axis is
 * made perpendicular to the ones found before it.
 */
#include "transform_entry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "double_vector.h"
#include "kldx/movable_uid.h"

namespace kldx {

namespace {

// A vector is usable as a direction when its length is not lost against its
// largest component.
bool nonDegenerate(const DVector& v) {
  // The strict comparison makes a zero vector fail, so callers don't divide by a zero length.
  const double largest = std::max({std::abs(v[0]), std::abs(v[1]), std::abs(v[2])});
  return lengthD(v) * 1e18 > largest;
}

DVector minus(const DVector& a, const DVector& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// A unit vector perpendicular to the unit vector `r`.
DVector perpendicular(const DVector& r) {
  // Crossing with the axis least aligned to `r` keeps the product well away from zero length: (0,
  // 0, 1) picks x and gives (0, 1, 0).
  const int least = std::abs(r[0]) <= std::abs(r[1]) && std::abs(r[0]) <= std::abs(r[2]) ? 0
                    : std::abs(r[1]) <= std::abs(r[2])                                 ? 1
                                                                                        : 2;
  DVector axis{0, 0, 0};
  axis[static_cast<size_t>(least)] = 1;
  const DVector p = crossD(r, axis);
  return scaledD(p, 1 / lengthD(p));
}

bool nearIdentity(const KUtils::Matrix& m) {
  for (int c = 0; c < 3; ++c) {
    const KUtils::Vector& column = m[c];
    const float values[3] = {column.x, column.y, column.z};
    for (int r = 0; r < 3; ++r) {
      if (std::abs(values[r] - (r == c ? 1.0f : 0.0f)) > 1e-6f) return false;
    }
  }
  return true;
}

}  // namespace

void BoundingBox::extend(const KUtils::Vector& p) {
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void BoundingBox::extendByBox(const BoundingBox& local, const KUtils::Transform& transform) {
  if (!local.isValid()) return;
  // Any corner can become the extreme one after a rotation, so all eight are tried; corner 5
  // (binary 101) is max x, min y, max z.
  for (int corner = 0; corner < 8; ++corner) {
    const KUtils::Vector p{(corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                           (corner & 4) ? local.max.z : local.min.z};
    extend(transform.m * p + transform.offset);
  }
}

KUtils::Transform compose(const KUtils::Transform& a, const KUtils::Transform& b) {
  return {a.m * b.m, a.m * b.offset + a.offset};
}

KUtils::Transform inverse(const KUtils::Transform& t) {
  KUtils::Transform result = t;
  result.makeInverse();
  return result;
}

KUtils::Matrix transpose(const KUtils::Matrix& m) {
  return {{m.c0.x, m.c1.x, m.c2.x}, {m.c0.y, m.c1.y, m.c2.y}, {m.c0.z, m.c1.z, m.c2.z}};
}

ObjectTransformEntry ObjectTransformEntry::fromTransform(const KUtils::Transform& t) {
  ObjectTransformEntry entry;
  entry.offset = t.offset;
  const std::array<DVector, 3> c = {toDouble(t.m.c0), toDouble(t.m.c1), toDouble(t.m.c2)};

  std::array<DVector, 3> r{};
  r[0] = nonDegenerate(c[0]) ? scaledD(c[0], 1 / lengthD(c[0])) : DVector{1, 0, 0};
  const DVector c1 = minus(c[1], scaledD(r[0], dotD(r[0], c[1])));
  r[1] = nonDegenerate(c1) ? scaledD(c1, 1 / lengthD(c1)) : perpendicular(r[0]);
  const DVector c2 = minus(minus(c[2], scaledD(r[0], dotD(r[0], c[2]))), scaledD(r[1], dotD(r[1], c[2])));
  r[2] = nonDegenerate(c2) ? scaledD(c2, 1 / lengthD(c2)) : crossD(r[0], r[1]);
  // A mirrored matrix leaves the reflection in the last scale element.
  if (dotD(crossD(r[0], r[1]), r[2]) < 0) r[2] = scaledD(r[2], -1);

  // scaleShear = rotationᵀ × matrix; below the diagonal it is zero by construction.
  std::array<KUtils::Vector, 3> s{};
  // Columns (2, 0, 0) and (1, 3, 0) give the axes x and y, so the second column here is (1, 3, 0):
  // shear 1 above scale 3.
  for (size_t j = 0; j < 3; ++j) {
    DVector column{0, 0, 0};
    for (size_t i = 0; i <= j; ++i) column[i] = dotD(r[i], c[j]);
    s[j] = toFloat(column);
  }
  entry.rotation = {toFloat(r[0]), toFloat(r[1]), toFloat(r[2])};
  entry.scaleShear = {s[0], s[1], s[2]};

  // With the other factor set to the exact identity, the product returns `t.m` itself rather than
  // a rebuilt, rounded copy.
  if (nearIdentity(entry.scaleShear)) {
    entry.scaleShear = KUtils::Matrix::identity();
    entry.rotation = t.m;
  } else if (nearIdentity(entry.rotation)) {
    entry.rotation = KUtils::Matrix::identity();
    entry.scaleShear = t.m;
  }
  return entry;
}

KUtils::Transform makeUpAxisMatrix(const AxisConversion& conversion) {
  const float s = conversion.scale;
  switch (conversion.code) {
    case 0:
      if (std::abs(static_cast<double>(s) - 1.0) <= 1e-12) return kIdentityTransform;
      break;
    case 1:
      // With scale 1, (1, 2, 3) becomes (1, -3, 2), and code 2 turns that back into (1, 2, 3).
      return {{{s, 0, 0}, {0, 0, s}, {0, -s, 0}}, {}};
    case 2:
      return {{{s, 0, 0}, {0, 0, -s}, {0, s, 0}}, {}};
    default:
      break;
  }
  return {{{s, 0, 0}, {0, s, 0}, {0, 0, s}}, {}};
}

}  // namespace kldx
