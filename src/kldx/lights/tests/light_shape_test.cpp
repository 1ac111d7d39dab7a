/*
 * Checks how a light's transform and sizes become a frame, extents and an instance transform, and
 * how a directivity setting becomes a cosine lobe. computeShapeFrame makes the shape that the two
 * instance functions then take. The rectangle and sphere cases use axes of unlike lengths, so a
 * swapped axis shows in the numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kldx/lights/light_properties.h"
#include "kldx/lights/light_shape.h"

namespace {

using KUtils::Transform;
using KUtils::Vector;

void expectNear(const Vector& a, const Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5);
  EXPECT_NEAR(a.y, b.y, 1e-5);
  EXPECT_NEAR(a.z, b.z, 1e-5);
}

TEST(LightShape, RectangleStretchesTheUnitMesh) {
  const Transform t{{{2, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {1, 1, 1}};
  const kldx::LightShape s = kldx::computeShapeFrame(kldx::LightRectangle, t, 1, 1, 1, false);
  EXPECT_FLOAT_EQ(s.halfWidth, 2);
  EXPECT_FLOAT_EQ(s.halfHeight, 3);
  expectNear(s.x, {1, 0, 0});
  expectNear(s.y, {0, 1, 0});
  expectNear(s.z, {0, 0, 1});
  expectNear(s.corners[0], {-1, -2, 1});
  expectNear(s.corners[2], {3, 4, 1});
  const Transform instance = kldx::rectangleInstanceTransform(s);
  // Full extents, twice the half sizes: 2 x 2 = 4 and 2 x 3 = 6.
  expectNear(instance.m.c0, {4, 0, 0});
  expectNear(instance.m.c1, {0, 6, 0});
  expectNear(instance.m.c2, {0, 0, 1});
  expectNear(instance.offset, {1, 1, 1});
}

TEST(LightShape, RectangleNormalFacesTheLightsZAxisAndDiscsAreRound) {
  const Transform t{{{0, 0.5f, 0}, {2, 0, 0}, {0, 0, 7}}, {}};
  const kldx::LightShape s = kldx::computeShapeFrame(kldx::LightRectangle, t, 1, 2, 5, true);
  // x cross y points down; the light's z axis points up.
  expectNear(s.z, {0, 0, 1});
  // Half width is 0.5 x 2 = 1. The y side would give 2 x 5 = 10, but a disc takes its width for
  // both.
  EXPECT_FLOAT_EQ(s.halfWidth, 1);
  EXPECT_FLOAT_EQ(s.halfHeight, 1);
}

TEST(LightShape, SphereRadiusAveragesTheAxes) {
  const Transform t{{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {5, 6, 7}};
  const kldx::LightShape s = kldx::computeShapeFrame(kldx::LightSphere, t, 2, 1, 1, false);
  // Mean axis length (1 + 2 + 3) / 3 = 2, times the size 2.
  EXPECT_FLOAT_EQ(s.radius, 4);
  expectNear(s.x, {1, 0, 0});
  const Transform instance = kldx::sphereInstanceTransform(s);
  expectNear(instance.m.c1, {0, 4, 0});
  expectNear(instance.offset, {5, 6, 7});
}

TEST(LightShape, OtherTypesHaveTheIdentityFrame) {
  const Transform t{{{3, 0, 0}, {0, 3, 0}, {0, 0, 3}}, {5, 6, 7}};
  const kldx::LightShape s = kldx::computeShapeFrame(kldx::LightOmni, t, 2, 1, 1, false);
  expectNear(s.position, {});
  EXPECT_EQ(s.radius, 0);
  EXPECT_EQ(s.halfWidth, 0);
}

// The lobe cos^k with k = 1 / (1 - a) falls to half at (1 - d) x 60 degrees.
TEST(LightShape, DirectivityHalvesAtItsAngle) {
  for (const float d : {0.1f, 0.5f, 0.9f, 0.99f}) {
    const kldx::Directivity lobe = kldx::rectangleDirectivity(d);
    // For d = 0.5 the half angle is 30 degrees: k = ln 0.5 / ln 0.866, about 4.82, value about
    // 0.79, ratio about 3.82.
    const double k = 1 / (1 - double{lobe.value});
    EXPECT_NEAR(std::pow(std::cos((1 - d) * std::numbers::pi / 3), k), 0.5, 1e-4) << d;
    EXPECT_NEAR(lobe.ratio, k - 1, 1e-3 * k) << d;
  }
  // No directionality: a plain cosine lobe.
  EXPECT_NEAR(kldx::rectangleDirectivity(0).value, 0, 1e-9);
  EXPECT_NEAR(kldx::rectangleDirectivity(0.0000001f).ratio, 0, 1e-9);
  // The half angle is zero here and k unbounded, so ratio stops at a finite 1e18.
  EXPECT_EQ(kldx::rectangleDirectivity(1).value, 1);
  EXPECT_EQ(kldx::rectangleDirectivity(1).ratio, 1e18f);
}

}  // namespace
