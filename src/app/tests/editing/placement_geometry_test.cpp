// The placement tools' geometry: the snap grid, light and decal frames and
// positions at a hit, and the wheel adjustments with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "app/editing/placement/placement_geometry.h"
#include "vector_expectations.h"

namespace {

using KUtils::Vector;

// One row: `point` is snapped in place on a floor whose normal is +Y, with the grid running
// through `anchor`.
struct SnapCase {
  const char* label;
  Vector point;
  Vector anchor;
  bool on;
  float spacing;
  Vector expected;
};

TEST(PlacementGridTest, PointsSnapInTheSurfacePlaneAroundTheAnchor) {
  const Vector floor{0, 1, 0};
  // Snapping rounds the distance from the anchor, not the coordinate itself. With the anchor at
  // 0.5, the point 2.4 lies 1.9 away, which rounds to 2 and gives 2.5. Ties round away from the
  // anchor on both sides, and a spacing of 0 leaves the point alone instead of dividing by it.
  const std::vector<SnapCase> cases{
      {"nearest node", {2.4f, 0, 3.6f}, {0, 0, 0}, true, 1, {2, 0, 4}},
      {"a tie moves away from the anchor", {2.5f, 0, 0}, {0, 0, 0}, true, 1, {3, 0, 0}},
      {"a tie on the other side too", {-2.5f, 0, 0}, {0, 0, 0}, true, 1, {-3, 0, 0}},
      {"the height above the plane stays", {2.4f, 0.7f, 3.6f}, {0, 0, 0}, true, 1, {2, 0.7f, 4}},
      {"the grid runs through the anchor", {2.4f, 0, 0}, {0.5f, 0, 0}, true, 1, {2.5f, 0, 0}},
      {"spacing 0", {2.4f, 0, 3.6f}, {0, 0, 0}, true, 0, {2.4f, 0, 3.6f}},
      {"snapping off", {2.4f, 0, 3.6f}, {0, 0, 0}, false, 1, {2.4f, 0, 3.6f}},
  };
  for (const SnapCase& c : cases) {
    SCOPED_TRACE(c.label);
    Vector point = c.point;
    snapToPlacementGrid(point, c.anchor, floor, c.on, c.spacing);
    expectNearVector(point, c.expected);
  }
}

TEST(PlacementGridTest, AWallGridUsesTheWallsPlane) {
  Vector point{0.2f, 1.6f, 2.3f};
  // The normal is +X, so x keeps 0.2 and only y and z snap. At a spacing of 0.5, 1.6 is 3.2 steps
  // and becomes 3 * 0.5 = 1.5, while 2.3 is 4.6 steps and becomes 5 * 0.5 = 2.5.
  snapToPlacementGrid(point, {0, 0, 0}, {1, 0, 0}, true, 0.5f);
  expectNearVector(point, {0.2f, 1.5f, 2.5f});
}

TEST(PlacementFrameTest, TheFrameIsTurnedAboutItsAxis) {
  // The axis alone does not settle where the other two columns point, so the turned frame is
  // compared with the frame at angle 0 rather than with fixed vectors.
  const KUtils::Matrix straight = placementFrame({0, 0, 1}, 0);
  const KUtils::Matrix turned = placementFrame({0, 0, 1}, 90);
  expectNearVector(turned.c2, {0, 0, 1});
  // A quarter turn carries the first column to minus the second and the second to the first; the
  // third, the axis, stays.
  expectNearVector(turned.c0, -straight.c1);
  expectNearVector(turned.c1, straight.c0);
  EXPECT_NEAR(KUtils::dot(straight.c0, straight.c2), 0, 1e-6f);
  EXPECT_NEAR(KUtils::dot(straight.c1, straight.c2), 0, 1e-6f);
}

// One row: `expectedAxis` is the third column of the placed frame. It points against the direction
// the light shines in, so a light facing down in a Z-up scene has the axis (0, 0, 1).
struct LightCase {
  const char* label;
  LightOrientMode mode;
  bool zUp;
  float distance;
  std::optional<float> sphereRadius;
  Vector expectedAxis;
  Vector expectedPosition;
};

TEST(LightPlacementTest, TheLightAimsByItsModeAndStandsOffTheSurface) {
  // A mirror floor hit at (1, 1, 0), looked at from above at 45 degrees.
  const float h = std::sqrt(0.5f);
  // The view direction has unit length, since h * h + h * h = 1. Mirrored at the floor it becomes
  // (h, 0, h), and a distance of 2 along that from (1, 1, 0) ends at (1 + 2h, 1, 2h).
  const PlacementHit hit{{1, 1, 0}, {0, 0, 1}, {h, 0, -h}};
  // The sphere case has distance 0, so its height of 0.5 comes from the radius alone: the centre
  // is lifted until the sphere touches the floor.
  const std::vector<LightCase> cases{
      {"down in a Z-up scene", LightOrientMode::Down, true, 1, std::nullopt, {0, 0, 1}, {1, 1, 1}},
      {"down in a Y-up scene", LightOrientMode::Down, false, 0, std::nullopt, {0, 1, 0}, {1, 1, 0}},
      {"up", LightOrientMode::Up, true, 0, std::nullopt, {0, 0, -1}, {1, 1, 0}},
      {"toward the surface", LightOrientMode::TowardSurface, true, 0, std::nullopt, {0, 0, 1}, {1, 1, 0}},
      {"away from the surface", LightOrientMode::AwayFromSurface, true, 0, std::nullopt, {0, 0, -1}, {1, 1, 0}},
      {"along the reflection", LightOrientMode::TowardReflection, true, 2, std::nullopt, {h, 0, h},
       {1 + 2 * h, 1, 2 * h}},
      {"a sphere rests on the floor", LightOrientMode::Down, true, 0, 0.5f, {0, 0, 1}, {1, 1, 0.5f}},
  };
  for (const LightCase& c : cases) {
    SCOPED_TRACE(c.label);
    LightPlacementSettings settings;
    settings.orientMode = c.mode;
    settings.zUp = c.zUp;
    settings.distance = c.distance;
    Vector anchor{};
    const KUtils::Transform placed = placeLightAt(hit, settings, c.sphereRadius, anchor, false);
    expectNearVector(placed.m.c2, c.expectedAxis);
    expectNearVector(placed.offset, c.expectedPosition);
  }
}

TEST(LightPlacementTest, ACommittedPlacementMovesTheGridAnchorToTheSnappedPoint) {
  LightPlacementSettings settings;
  settings.distance = 1;
  settings.snap = {true, 1};
  Vector anchor{};
  const PlacementHit hit{{2.4f, 3.6f, 0}, {0, 0, 1}, {0, 0, -1}};
  // The last argument tells a preview from a commit. The preview must leave the anchor alone,
  // otherwise the grid would shift while the pointer moves.
  placeLightAt(hit, settings, std::nullopt, anchor, false);
  EXPECT_EQ(anchor, (Vector{0, 0, 0}));
  const KUtils::Transform placed = placeLightAt(hit, settings, std::nullopt, anchor, true);
  // The anchor takes the snapped point on the surface, (2, 4, 0), without the light's distance of
  // 1; that distance shows up only in the placed position.
  expectNearVector(anchor, {2, 4, 0});
  expectNearVector(placed.offset, {2, 4, 1});
}

TEST(DecalPlacementTest, TheProjectionBoxIsCentredOnTheSurface) {
  const PlacementHit hit{{1, 1, 0}, {0, 0, 1}, {0, 1, 0}};
  Vector anchor{};
  DecalPlacementSettings surface;
  const KUtils::Transform onSurface = placeDecalAt(hit, surface, 0.4f, anchor, false);
  expectNearVector(onSurface.m.c2, {0, 0, 1});
  // The frame's origin lies half the depth behind the surface, against the axis: 0 - 0.4 / 2 =
  // -0.2.
  expectNearVector(onSurface.offset, {1, 1, -0.2f});

  DecalPlacementSettings screen;
  screen.screenMode = true;
  const KUtils::Transform facing = placeDecalAt(hit, screen, 0.4f, anchor, false);
  // In screen mode the axis is the reversed view direction, not the surface normal. The origin
  // again lies half the depth against it, so y is 1 + 0.2 = 1.2.
  expectNearVector(facing.m.c2, {0, -1, 0});
  expectNearVector(facing.offset, {1, 1.2f, 0});
}

TEST(PlacementWheelTest, NotchesDistanceAndOrientation) {
  // A notch is 120 units of wheel delta. The flag selects the first delta instead of the second,
  // and a part of a notch such as 119 counts as none.
  EXPECT_EQ(wheelNotches(0, 240, false), 2);
  EXPECT_EQ(wheelNotches(-120, 240, true), -1);
  EXPECT_EQ(wheelNotches(0, 119, false), 0);

  // Two notches add 0.2 in one go; steps of a tenth that compounded would give 1.21.
  EXPECT_FLOAT_EQ(wheelLightDistance(1.0f, 2, 0.5f), 1.2f);
  // Already at the minimum of 1 cm (0.02 units at 0.5 m a unit): kept.
  EXPECT_FLOAT_EQ(wheelLightDistance(0.02f, -1, 0.5f), 0.02f);
  EXPECT_FLOAT_EQ(wheelLightSizeGrowth(1, 1.0f), 0.05f);

  struct OrientCase {
    LightOrientMode from;
    int notches;
    LightOrientMode to;
  };
  // The rows fit one order of the modes: AwayFromSurface, Down, TowardReflection, TowardSurface,
  // Up. Three notches back from TowardSurface pass TowardReflection and Down and end at
  // AwayFromSurface.
  const std::vector<OrientCase> orient{{LightOrientMode::Down, 1, LightOrientMode::TowardReflection},
                                       {LightOrientMode::TowardReflection, -1, LightOrientMode::Down},
                                       {LightOrientMode::TowardSurface, 1, LightOrientMode::Up},
                                       {LightOrientMode::TowardSurface, -3, LightOrientMode::AwayFromSurface}};
  for (const OrientCase& c : orient) EXPECT_EQ(wheelLightOrientMode(c.from, c.notches), c.to);

  // 350 + 2 * 10 = 370 comes back as 10, whereas 10 - 15 stays at -5 and is not turned into 355.
  EXPECT_FLOAT_EQ(wheelDecalRotation(350, 2, 10), 10);
  EXPECT_FLOAT_EQ(wheelDecalRotation(10, -1, 15), -5);
}

TEST(PlacementWheelTest, DecalSizeStepsKeepTheRatioAndRefuseVanishing) {
  struct SizeCase {
    float width, length;
    int notches, step;
    std::optional<std::pair<float, float>> expected;
  };
  // The longer side moves by notches times step and the other follows in proportion: 4 becomes 5,
  // and 2 becomes 2 * 5 / 4 = 2.5. A longer side that would reach zero (4 - 4) or go below it (0.8
  // - 1) is refused with no value, as is a step of 0.
  const std::vector<SizeCase> cases{
      {4, 2, 1, 1, std::pair{5.0f, 2.5f}},
      {2, 4, 1, 1, std::pair{2.5f, 5.0f}},
      {4, 2, -1, 1, std::pair{3.0f, 1.5f}},
      {0.8f, 0.4f, -1, 1, std::nullopt},
      {4, 2, -4, 1, std::nullopt},
      {4, 2, 1, 0, std::nullopt},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.length << ", " << c.notches);
    // The comparison is exact, which works because the expected sizes are all exact in binary
    // floating point.
    EXPECT_EQ(wheelDecalSize(c.width, c.length, c.notches, c.step), c.expected);
  }
}

}  // namespace
