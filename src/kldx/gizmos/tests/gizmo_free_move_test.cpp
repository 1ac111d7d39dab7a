// The manipulator's free move over a fake scene's surface: the point and
// the surface-aligned rotation under the cursor, vertex snapping over the
// window around it, a drag of the centre handle moving the picks onto the
// surface (each keeping its place relative to the pivot object), pivots
// moved instead with the move-pivot tool, placement mode, and the pixels
// that give nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fake_manipulated_scene.h"
#include "gizmo_expectations.h"
#include "kldx/gizmos/gizmo_manager.h"

namespace {

using kldx_test::Matrix;
using kldx_test::Transform;
using kldx_test::Vector;

// A 100 x 100 pick image seen from the world origin looking down -Z with a
// 90 degree field of view; the surface is a plane the test gives.
constexpr int32_t kFreeMoveImageSize = 100;
constexpr kldx::MovableUID kFreeMovePivotObject = 3;
constexpr kldx::MovableUID kFreeMoveOtherObject = 4;
constexpr int32_t kFreeMoveSurfaceInstance = 9;

Vector freeMoveUnit(const Vector& v) { return v / KUtils::length(v); }

using kldx_test::expectNear;

class GizmoFreeMoveTest : public ::testing::Test {
 protected:
  GizmoFreeMoveTest() {
    scene.screen.assign(kFreeMoveImageSize * kFreeMoveImageSize, -1);
    scene.camera.fovRadians = std::numbers::pi_v<float> / 2;
    scene.nodes[kFreeMovePivotObject].world = {Matrix::identity(), {0, 0, -10}};
    scene.nodes[kFreeMoveOtherObject].world = {Matrix::identity(), {1, 0, -10}};
    manager.setPickResolution(kFreeMoveImageSize, kFreeMoveImageSize, 1.0f);
    manager.setViewportSize(kFreeMoveImageSize, kFreeMoveImageSize);
    useSurface({0, 0, 1});
  }
  // The plane through `anchor` with `normal` under every pixel, hit by the
  // pixel's ray (a miss where the ray runs along it or away).
  void useSurface(const Vector& normal, const Vector& anchor = {0, 0, -10}) {
    scene.surfaceWidth = kFreeMoveImageSize;
    scene.surface.assign(kFreeMoveImageSize * kFreeMoveImageSize, {});
    const Vector n = freeMoveUnit(normal);
    for (int32_t y = 0; y < kFreeMoveImageSize; ++y) {
      for (int32_t x = 0; x < kFreeMoveImageSize; ++x) {
        const Vector direction = rayOf(x, y);
        const float along = KUtils::dot(n, direction);
        if (along >= 0.0f) continue;
        kldx::SurfaceHitRecord& hit = scene.surface[static_cast<size_t>(y * kFreeMoveImageSize + x)];
        hit.instance = kFreeMoveSurfaceInstance;
        hit.direction = direction;
        hit.distance = KUtils::dot(n, anchor) / along;
        hit.normal = n;
        hit.triangle = y * kFreeMoveImageSize + x;
      }
    }
  }
  static Vector rayOf(int32_t x, int32_t y) {
    const float g = 1.0f / (kFreeMoveImageSize / 2);
    return freeMoveUnit({(static_cast<float>(x) - 50) * g, (50 - static_cast<float>(y)) * g, -1});
  }
  static Vector pointOf(int32_t x, int32_t y, const kldx::SurfaceHitRecord& hit) {
    return rayOf(x, y) * hit.distance;
  }
  const kldx::SurfaceHitRecord& surfaceAt(int32_t x, int32_t y) const {
    return scene.surface[static_cast<size_t>(y * kFreeMoveImageSize + x)];
  }
  void useTool(int32_t tool, uint8_t vertexSnap = 0) {
    kldx::GizmoSettings s;
    s.tool = tool;
    s.snapVertexEnabled = vertexSnap;
    manager.syncFrame(s);
  }
  bool mouse(int32_t x, int32_t y, bool down) {
    return manager.handleMouseDrag(x, y, down, 1, result, worldSpace, removed, added);
  }

  kldx_test::FakeManipulatedScene scene;
  kldx::GizmoManager manager{scene};
  Transform result{};
  bool worldSpace = false;
  kldx::ObjectIdTable removed, added;
};

TEST_F(GizmoFreeMoveTest, TheSurfacePointIsTheHitAndTheRotationFollowsTheSurfaceWithALevelFirstAxis) {
  const float s = std::sqrt(0.5f);
  struct AlignmentCase {
    const char* name;
    bool zUp;
    Vector normal;
    Vector anchor;
    int32_t x, y;
    Matrix rotation;
  };
  const AlignmentCase cases[] = {
      {"a floor with a Z up axis", true, {0, 0, 1}, {0, 0, -10}, 30, 80, Matrix::identity()},
      // Sloping along X: the first axis runs level, along -Y.
      {"a slope with a Z up axis", true, {s, 0, s}, {0, 0, -10}, 30, 80, {{0, -1, 0}, {s, 0, -s}, {s, 0, s}}},
      {"a floor with a Y up axis", false, {0, 1, 0}, {0, -5, -10}, 30, 80, Matrix::identity()},
      {"a slope with a Y up axis", false, {s, s, 0}, {0, -5, -10}, 30, 80, {{0, 0, -1}, {s, s, 0}, {s, -s, 0}}},
      {"a ceiling, the half-turn about X", false, {0, -1, 0}, {0, 5, -10}, 30, 20,
       {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
  };
  for (const AlignmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    scene.zUp = c.zUp;
    useSurface(c.normal, c.anchor);
    const int32_t x = c.x, y = c.y;
    ASSERT_GE(surfaceAt(x, y).instance, 0);
    Matrix rotation = Matrix::identity();
    Vector point;
    ASSERT_TRUE(manager.pickSurfacePoint(x, y, rotation, point));
    expectNear(point, pointOf(x, y, surfaceAt(x, y)), "the hit point");
    for (int i = 0; i < 3; ++i) expectNear(rotation[i], c.rotation[i], "an axis");
    EXPECT_NEAR(KUtils::dot(rotation.c0, c.zUp ? Vector{0, 0, 1} : Vector{0, 1, 0}), 0.0f, 1e-5f) << "level";
    EXPECT_EQ(manager.placementRotation, rotation);
  }
}

TEST_F(GizmoFreeMoveTest, TheWindowAroundTheCursorIsReadAndVertexSnappingTakesItsNearestCorner) {
  useTool(kldx::kToolMove, 1);
  manager.alignToSurface = 0;
  const Vector hit = pointOf(50, 50, surfaceAt(50, 50));
  // A corner of the centre's triangle and a nearer one of its neighbour's;
  // a triangle of another instance nearer still does not count.
  scene.triangles[50 * kFreeMoveImageSize + 50] = {hit + Vector{1, 0, 0}, hit + Vector{2, 0, 0}, hit + Vector{0, 3, 0}};
  scene.triangles[50 * kFreeMoveImageSize + 51] = {hit + Vector{0.5f, 0, 0}, hit + Vector{4, 0, 0},
                                                   hit + Vector{0, 4, 0}};
  scene.triangles[49 * kFreeMoveImageSize + 50] = {hit + Vector{0.1f, 0, 0}, hit, hit};
  scene.surface[49 * kFreeMoveImageSize + 50].instance = kFreeMoveSurfaceInstance + 1;
  Matrix rotation = Matrix::identity();
  Vector point;
  ASSERT_TRUE(manager.pickSurfacePoint(50, 50, rotation, point));
  ASSERT_EQ(scene.surfaceReads.size(), 1u);
  EXPECT_EQ(scene.surfaceReads.back(), (std::array<int32_t, 4>{48, 52, 48, 52}));
  expectNear(point, hit + Vector{0.5f, 0, 0}, "the nearest corner of the instance");
  EXPECT_EQ(rotation, Matrix::identity());

  // At the image's corner the window is cut to what lies inside.
  ASSERT_TRUE(manager.pickSurfacePoint(99, 0, rotation, point));
  EXPECT_EQ(scene.surfaceReads.back(), (std::array<int32_t, 4>{97, 99, 0, 2}));
}

TEST_F(GizmoFreeMoveTest, ASurfaceWithoutAKnownNormalTurnsNothing) {
  // Hit records of boxes carry no normal.
  for (kldx::SurfaceHitRecord& hit : scene.surface) hit.normal = {};
  Matrix rotation = Matrix::identity();
  Vector point;
  ASSERT_TRUE(manager.pickSurfacePoint(30, 80, rotation, point));
  expectNear(point, pointOf(30, 80, surfaceAt(30, 80)), "the hit point");
  EXPECT_EQ(rotation, Matrix::identity());
}

TEST_F(GizmoFreeMoveTest, PixelsOutsideTheImageOrOverNothingGivePointZero) {
  // A surface facing away is hit nowhere.
  useSurface({0, 0, -1});
  Matrix rotation = Matrix::identity();
  Vector point{1, 2, 3};
  struct MissCase {
    int32_t x, y;
  };
  for (const MissCase& c : {MissCase{-1, 50}, MissCase{50, kFreeMoveImageSize}, MissCase{50, 80}}) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_FALSE(manager.pickSurfacePoint(c.x, c.y, rotation, point));
    EXPECT_EQ(point, Vector{});
    EXPECT_EQ(rotation, Matrix::identity());
  }
}

TEST_F(GizmoFreeMoveTest, DraggingTheCentreMovesEachPickOntoTheSurfaceAndTheReleaseIsNeverTheIdentity) {
  scene.select({kFreeMovePivotObject, kFreeMoveOtherObject});
  scene.active = kFreeMovePivotObject;
  useTool(kldx::kToolMove);
  scene.hoveredHandle = 7;
  mouse(50, 50, false);
  ASSERT_EQ(manager.handle, 7);

  // Pressed on the pivot object's own point: the picks stay where they are.
  mouse(50, 50, true);
  EXPECT_EQ(scene.selectedMarks, std::vector<bool>{true});
  expectNear(scene.nodes[kFreeMovePivotObject].world.offset, {0, 0, -10}, "pressed");
  expectNear(scene.nodes[kFreeMoveOtherObject].world.offset, {1, 0, -10}, "pressed");

  EXPECT_TRUE(mouse(70, 60, true));
  const Vector target = pointOf(70, 60, surfaceAt(70, 60));
  expectNear(manager.origin, target, "the origin on the surface");
  expectNear(scene.nodes[kFreeMovePivotObject].world.offset, target, "the pivot object");
  expectNear(scene.nodes[kFreeMoveOtherObject].world.offset, target + Vector{1, 0, 0},
                     "the other pick keeps its place beside it");
  for (const auto& [id, step] : scene.objectMoves) EXPECT_EQ(step.m, Matrix::identity()) << id;
  EXPECT_EQ(manager.axes, Matrix::identity());

  // Over the sky the picks stay.
  const size_t moves = scene.objectMoves.size();
  scene.surface[10 * kFreeMoveImageSize + 10] = {};
  EXPECT_FALSE(mouse(10, 10, true));
  EXPECT_EQ(scene.objectMoves.size(), moves);

  mouse(10, 10, false);
  EXPECT_EQ(scene.selectedMarks, (std::vector<bool>{true, false}));
  EXPECT_EQ(result, (Transform{{}, {}}));
}

TEST_F(GizmoFreeMoveTest, OnASlopeTheObjectsTurnOntoItAndTheMovePivotToolMovesPivotsInstead) {
  const float s = std::sqrt(0.5f);
  useSurface({s, 0, s});
  scene.select({kFreeMovePivotObject});
  scene.hoveredHandle = 7;
  useTool(kldx::kToolMove);
  mouse(50, 50, false);
  mouse(50, 50, true);
  ASSERT_TRUE(mouse(30, 50, true));
  const Matrix& turned = scene.nodes[kFreeMovePivotObject].world.m;
  expectNear(turned.c2, {s, 0, s}, "the object's Z along the normal");
  expectNear(manager.axes.c2, {s, 0, s}, "the gizmo's Z along the normal");
  mouse(30, 50, false);

  // A node turned for the other up axis is turned a quarter about X: its
  // Y axis stands up.
  scene.flags[kFreeMovePivotObject] = 2;
  useSurface({0, 0, 1});
  scene.nodes[kFreeMovePivotObject].world.m = Matrix::identity();
  mouse(50, 50, true);
  ASSERT_TRUE(mouse(40, 60, true));
  expectNear(scene.nodes[kFreeMovePivotObject].world.m.c1, {0, 0, 1}, "Y up");
  expectNear(scene.nodes[kFreeMovePivotObject].world.m.c2, {0, -1, 0}, "Z towards -Y");
  mouse(40, 60, false);

  useTool(kldx::kToolMovePivot);
  scene.objectMoves.clear();
  const Vector before = scene.nodes[kFreeMovePivotObject].world.offset;
  mouse(50, 50, false);
  mouse(50, 50, true);
  ASSERT_TRUE(mouse(60, 55, true));
  EXPECT_TRUE(scene.objectMoves.empty());
  ASSERT_FALSE(scene.objectPivotMoves.empty());
  expectNear(scene.objectPivotMoves.back().second, pointOf(60, 55, surfaceAt(60, 55)) - before,
                     "the pivot goes to the surface point");
}

TEST_F(GizmoFreeMoveTest, PlacementModeTakesEveryEventAndGivesTheSurfaceTransformUnderIt) {
  useTool(kldx::kToolMove);
  manager.placementMode = 1;
  const float s = std::sqrt(0.5f);
  useSurface({0, s, s});
  manager.redraw = 0;
  ASSERT_TRUE(mouse(50, 70, true));
  expectNear(result.offset, pointOf(50, 70, surfaceAt(50, 70)), "the point");
  expectNear(result.m.c2, {0, s, s}, "aligned");
  EXPECT_EQ(manager.display.placementPoint, result.offset);
  EXPECT_EQ(manager.redraw, 1);
  EXPECT_EQ(manager.pressed, 0) << "the manipulator saw no press";

  // Outside the image: handled, nothing computed.
  result = {};
  EXPECT_TRUE(mouse(-5, 70, true));
  EXPECT_EQ(result, Transform{});

  manager.placementMode = 0;
  EXPECT_FALSE(mouse(50, 70, false));
}

}  // namespace
