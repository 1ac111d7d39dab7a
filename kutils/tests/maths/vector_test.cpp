/*
 * Checks the in-place inverse of 3 by 3 matrices and of transforms, which pair a matrix with an
 * offset. makeInverse overwrites its object and returns 1, or returns 0 and leaves zeros when no
 * inverse exists, so a test that still needs the original inverts a copy. Inverses that floats
 * hold exactly are compared with equality, the general matrix within a tolerance.
 */
#include "kutils/maths/vector.h"

#include <gtest/gtest.h>

namespace {

using KUtils::Matrix;
using KUtils::Transform;
using KUtils::Vector;

// Columns given as rows of text would be easy to transpose by mistake: this
// builds a matrix from its mathematical rows.
Matrix fromRows(const Vector& r0, const Vector& r1, const Vector& r2) {
  // Matrix takes its columns, so the first brace collects the x of each row: rows (1, 2, 0), (0,
  // 1, 0), (0, 0, 1) become columns (1, 0, 0), (2, 1, 0), (0, 0, 1).
  return {{r0.x, r1.x, r2.x}, {r0.y, r1.y, r2.y}, {r0.z, r1.z, r2.z}};
}

TEST(MatrixInverse, ExactInverses) {
  const struct {
    Matrix m;
    Matrix inverse;
  } cases[] = {
      {Matrix::identity(), Matrix::identity()},
      {fromRows({2, 0, 0}, {0, 4, 0}, {0, 0, 8}), fromRows({0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 0.125f})},
      // Not symmetric: a transposed adjugate would give the wrong sign place.
      {fromRows({1, 2, 0}, {0, 1, 0}, {0, 0, 1}), fromRows({1, -2, 0}, {0, 1, 0}, {0, 0, 1})},
      {fromRows({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), fromRows({0, 1, 0}, {0, 0, 1}, {1, 0, 0})},
  };
  for (const auto& c : cases) {
    Matrix m = c.m;
    EXPECT_EQ(m.makeInverse(), 1);
    EXPECT_EQ(m, c.inverse);
  }
}

TEST(MatrixInverse, ProductWithOriginalIsIdentity) {
  const Matrix m = fromRows({3, -1, 2}, {0.5f, 4, -2}, {1, 1, 5});
  Matrix inv = m;
  ASSERT_EQ(inv.makeInverse(), 1);
  const Matrix p = m * inv;
  const Matrix id = Matrix::identity();
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(p[j].x, id[j].x, 1e-6);
    EXPECT_NEAR(p[j].y, id[j].y, 1e-6);
    EXPECT_NEAR(p[j].z, id[j].z, 1e-6);
  }
}

TEST(MatrixInverse, SingularGivesZeros) {
  // These braces are columns, not rows; the first two are equal, so the determinant is 0.
  Matrix m = {{1, 2, 3}, {1, 2, 3}, {0, 1, 0}};
  EXPECT_EQ(m.makeInverse(), 0);
  EXPECT_EQ(m, Matrix{});
}

TEST(TransformInverse, OffsetAndRoundTrip) {
  Transform t = {Matrix::identity(), {1, 2, 3}};
  ASSERT_EQ(t.makeInverse(), 1);
  EXPECT_EQ(t.m, Matrix::identity());
  EXPECT_EQ(t.offset, (Vector{-1, -2, -3}));

  const Transform a = {fromRows({0, -2, 0}, {1, 0, 0}, {0, 0, 4}), {5, -1, 2}};
  Transform inv = a;
  ASSERT_EQ(inv.makeInverse(), 1);
  // Going forward, p becomes (11, -0.75, 30); the inverse has to lead from there back to p.
  const Vector p = {0.25f, -3, 7};
  const Vector there = a.m * p + a.offset;
  const Vector back = inv.m * there + inv.offset;
  EXPECT_FLOAT_EQ(back.x, p.x);
  EXPECT_FLOAT_EQ(back.y, p.y);
  EXPECT_FLOAT_EQ(back.z, p.z);
}

TEST(TransformInverse, SingularGivesZeroTransform) {
  Transform t = {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}, {4, 5, 6}};
  EXPECT_EQ(t.makeInverse(), 0);
  EXPECT_EQ(t, Transform{});
}

}  // namespace
