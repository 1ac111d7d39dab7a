/*
 * Checks two helpers through tables of cases: the matrix that turns one up axis into another, and
 * the comparison of two directions. Matrices are compared column by column within a small
 * tolerance, directions by the yes or no they give. Both tables include degenerate input, such as
 * an unknown mode or a zero vector.
 */
#include "kldx/convert/axis_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KUtils::Matrix;
using KUtils::Vector;

void expectNear(const Matrix& actual, const Matrix& expected) {
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(actual[c].x, expected[c].x, 1e-6f) << "column " << c;
    EXPECT_NEAR(actual[c].y, expected[c].y, 1e-6f) << "column " << c;
    EXPECT_NEAR(actual[c].z, expected[c].z, 1e-6f) << "column " << c;
  }
}

TEST(AxisConversion, MatricesByModeUpAxesAndMirror) {
  const Vector y{0, 1, 0};
  const Vector z{0, 0, 1};
  // Columns: a quarter turn about X taking Z up to Y up, and its inverse.
  const Matrix zToY{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
  // The transpose of the matrix above, which for a rotation is also its inverse.
  const Matrix yToZ{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  struct Case {
    int32_t mode;
    Vector target;
    Vector source;
    bool mirror;
    Matrix expected;
  };
  // Mode 1 goes by the two axes, while mode 2 turns Z to Y even when they are equal. Modes 0 and 7
  // change nothing. Mirroring negates one row or column: the Z row (0, -1, 0) of the Z-to-Y turn
  // becomes (0, 1, 0).
  const Case cases[] = {
      {1, y, y, false, Matrix::identity()},
      {1, y, y, true, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
      {1, y, z, false, zToY},
      {1, z, y, false, yToZ},
      // A Z-to-Y turn mirrors its Z row, any other its third column.
      {1, y, z, true, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
      {3, z, y, true, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
      {2, y, y, false, zToY},
      {0, y, z, false, Matrix::identity()},
      {7, z, y, false, Matrix::identity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " mirror " << c.mirror);
    expectNear(kldx::makeAxisConversion(c.mode, c.target, c.source, c.mirror), c.expected);
  }
}

TEST(AxisConversion, SameDirectionNormalisesUnlessTheLengthIsNegligible) {
  struct Case {
    Vector a;
    Vector b;
    bool same;
  };
  // Length is ignored, so 5 along Y equals 1 along Y, but opposite directions differ. A tilt of
  // 1e-3 is already beyond the tolerance.
  const Case cases[] = {
      {{0, 5, 0}, {0, 1, 0}, true},
      {{0, 0, 1}, {0, 1, 0}, false},
      {{0, 1e-3f, 1}, {0, 0, 1}, false},
      {{0, 0, -1}, {0, 0, 1}, false},
      {{0, 0, 0}, {0, 0, 0}, true},
      {{0, 0, 0}, {0, 0, 1}, false},
      // Too short to divide by its length: compared as it is.
      {{1e-30f, 0, 0}, {1, 0, 0}, false},
      {{1e-30f, 0, 0}, {0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kldx::sameDirection(c.a, c.b), c.same)
        << c.a.x << " " << c.a.y << " " << c.a.z << " vs " << c.b.x << " " << c.b.y << " " << c.b.z;
  }
}

}  // namespace
