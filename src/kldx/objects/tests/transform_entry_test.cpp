/*
 * Checks how an object transform is split into a rotation, an upper triangular scale and shear
 * matrix, and an offset, and that the parts compose back to the input. The parameterised test runs
 * one set of rules over ordinary, mirrored and degenerate matrices, and the tests after it pin
 * single results. The last one compares the up-axis conversion matrices exactly.
 */
#include "kldx/objects/transforms/transform_entry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "objects_fixture.h"

namespace kldx::testing {
namespace {

double det(const KUtils::Matrix& m) { return KUtils::determinant(m); }

// The zeros are compared exactly, so the decomposition has to write them as zeros and may not
// leave rounding residue below the diagonal.
bool upperTriangular(const KUtils::Matrix& s) { return s.c0.y == 0 && s.c0.z == 0 && s.c1.z == 0; }

struct DecompositionCase {
  const char* name;
  KUtils::Transform transform;
};

class Decomposition : public ::testing::TestWithParam<DecompositionCase> {};

// Determinant 1 together with orthonormal columns rules out a reflection in the rotation, even for
// input that is mirrored or has zero columns. ScaleAndTurn, for example, splits into a quarter
// turn and the scales 2, 3 and 4.
TEST_P(Decomposition, GivesAProperRotationAndAnUpperScaleThatComposeBack) {
  const KUtils::Transform& t = GetParam().transform;
  const ObjectTransformEntry e = ObjectTransformEntry::fromTransform(t);
  EXPECT_NEAR(det(e.rotation), 1.0, 1e-5);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(KUtils::dot(e.rotation[i], e.rotation[j]), i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
    }
  }
  EXPECT_TRUE(upperTriangular(e.scaleShear));
  expectNear(e.toTransform(), t, 1e-4f);
  EXPECT_EQ(e.offset, t.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, Decomposition,
    ::testing::Values(
        DecompositionCase{"Turn", rotationZ(30, {1, 2, 3})},
        DecompositionCase{"ScaleAndTurn", {{{0, 2, 0}, {-3, 0, 0}, {0, 0, 4}}, {}}},
        DecompositionCase{"Shear", {{{1, 0, 0}, {0.5f, 1, 0}, {0.25f, 0.1f, 2}}, {}}},
        DecompositionCase{"Mirrored", {{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {5, 0, 0}}},
        DecompositionCase{"MirroredTurned", {{{0, 0, 2}, {0, 1, 0}, {1, 0, 0}}, {}}},
        // Degenerate columns: zero scales and a column that repeats another.
        DecompositionCase{"ZeroFirstColumn", {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}},
        DecompositionCase{"ZeroMiddleColumn", {{{1, 0, 0}, {0, 0, 0}, {0, 0, 2}}, {}}},
        DecompositionCase{"FlattenedOntoPlane", {{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {}}},
        DecompositionCase{"AllZero", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {1, 1, 1}}}),
    [](const ::testing::TestParamInfo<DecompositionCase>& info) { return std::string(info.param.name); });

// The input has determinant -3. Since the rotation must keep determinant +1, the sign has to go
// into the scale, and it is expected in the last diagonal entry.
TEST(TransformEntry, MirroredMatrixKeepsTheReflectionInTheLastScale) {
  const ObjectTransformEntry e = ObjectTransformEntry::fromTransform({{{0, 1, 0}, {1, 0, 0}, {0, 0, 3}}, {}});
  EXPECT_LT(e.scaleShear.c2.z, 0.0f);
  EXPECT_NEAR(det(e.rotation), 1.0, 1e-6);
}

// Exact equality is intended here: a matrix that is already a pure rotation or a pure scale must
// come through without rounding.
TEST(TransformEntry, PureRotationAndPureScaleAreStoredExactly) {
  const KUtils::Transform turn = rotationZ(17);
  const ObjectTransformEntry turned = ObjectTransformEntry::fromTransform(turn);
  EXPECT_EQ(turned.rotation, turn.m);
  EXPECT_EQ(turned.scaleShear, KUtils::Matrix::identity());

  const KUtils::Matrix scale{{2, 0, 0}, {0, 3, 0}, {0, 0, 0.5f}};
  const ObjectTransformEntry scaled = ObjectTransformEntry::fromTransform({scale, {}});
  EXPECT_EQ(scaled.rotation, KUtils::Matrix::identity());
  EXPECT_EQ(scaled.scaleShear, scale);
}

// Normalising the zero middle column would divide by zero, so the axis has to come from elsewhere
// while the stored scale stays exactly 0.
TEST(TransformEntry, ZeroScaleGetsAPerpendicularAxis) {
  const ObjectTransformEntry e = ObjectTransformEntry::fromTransform({{{2, 0, 0}, {0, 0, 0}, {0, 0, 3}}, {}});
  EXPECT_EQ(e.scaleShear.c1.y, 0.0f);
  EXPECT_FALSE(std::isnan(e.rotation.c1.x) || std::isnan(e.rotation.c1.y) || std::isnan(e.rotation.c1.z));
}

struct AxisCase {
  AxisConversion conversion;
  KUtils::Matrix expected;
};

// Code 1 at scale 2 turns the middle vector into (0, 0, 2) and the last into (0, -2, 0). Code 7
// shows that an unknown code still applies its scale, with no turn.
TEST(TransformEntry, UpAxisMatrices) {
  const AxisCase cases[] = {
      {{0, 1.0f}, KUtils::Matrix::identity()},
      {{0, 2.0f}, {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}},
      {{1, 2.0f}, {{2, 0, 0}, {0, 0, 2}, {0, -2, 0}}},
      {{2, 1.0f}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
      {{7, 3.0f}, {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}}},
  };
  for (const AxisCase& c : cases) {
    const KUtils::Transform m = makeUpAxisMatrix(c.conversion);
    EXPECT_EQ(m.m, c.expected) << c.conversion.code << " " << c.conversion.scale;
    EXPECT_EQ(m.offset, KUtils::Vector{});
  }
}

}  // namespace
}  // namespace kldx::testing
