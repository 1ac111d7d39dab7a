// Slope, altitude and camera clipping filters against tables of cases.
#include "scatter/engine/limit_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "filter_fixture.h"
#include "harnel/stop_exception.h"

namespace limit_filter_tests {

using namespace filter_test;

constexpr float kDegree = std::numbers::pi_v<float> / 180;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The limits are written in degrees from the up axis; the test turns them into the cosines that
// the filter's config holds.
struct SlopeCase {
  const char* name;
  float fromDegrees, toDegrees;
  Dir normal;
  CoordSpace up;
  bool kept;
};

TEST(ScatterSlopeLimitation, KeepsNormalsWithinTheAngleRange) {
  const SlopeCase cases[] = {
      {"full range keeps a zero normal", 0, 180, {0, 0, 0}, CoordSpace::World, true},
      {"flat ground within 0..30", 0, 30, {0, 0, 1}, CoordSpace::World, true},
      {"45 degrees outside 0..30", 0, 30, {0, 1, 1}, CoordSpace::World, false},
      {"45 degrees within 40..50", 40, 50, {0, 1, 1}, CoordSpace::World, true},
      {"flat ground outside 10..90", 10, 90, {0, 0, 1}, CoordSpace::World, false},
      {"a zero normal gives NaN and is kept", 10, 20, {0, 0, 0}, CoordSpace::World, true},
      {"a NaN normal is kept", 10, 20, {kNan, 0, 1}, CoordSpace::World, true},
      {"a wall against local up along x", 0, 10, {1, 0, 0}, CoordSpace::Local, true},
      {"a wall against world up", 0, 10, {1, 0, 0}, CoordSpace::World, false},
  };
  for (const SlopeCase& c : cases) {
    TargetTriangles target;
    target.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c.normal);
    // Local up: the target's z axis turned onto world x.
    target.objects[0].samplingFrame.rows = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}}};
    // The cosine falls as the angle grows, so the limits swap places: `to` gives the lower cosine
    // and `from` the upper. For 40..50 degrees the band is about 0.643 to 0.766, and the 45 degree
    // normal at 0.707 lies inside.
    const SlopeLimitationCachedConfig config{c.up, std::cos(c.toDegrees * kDegree), std::cos(c.fromDegrees * kDegree),
                                             true};
    const SlopeLimitationFilter filter(target.view(), config);
    InstanceData instance = onTriangle(0, 0.25f, 0.25f);
    // Two things hide in the table. The normal (0, 1, 1) has a raw z of 1 and would pass as flat
    // ground if its length were not divided out. A NaN cosine is neither below the lower limit nor
    // above the upper one, so such instances must stay.
    EXPECT_EQ(filter.filterOrModify(instance), c.kept) << c.name;
  }
}

// The cosine is compared without a tolerance. A band from 0 to 0 still keeps an exact 0, while a
// lower limit of 1e-7 is enough to remove it.
TEST(ScatterSlopeLimitation, TheBoundaryCosinesAreKept) {
  TargetTriangles target;
  target.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0});
  InstanceData instance = onTriangle(0, 0.2f, 0.3f);
  // The wall's cosine against world up is exactly 0.
  const SlopeLimitationCachedConfig onBoth{CoordSpace::World, 0, 0, true};
  EXPECT_TRUE(SlopeLimitationFilter(target.view(), onBoth).filterOrModify(instance));
  const SlopeLimitationCachedConfig above{CoordSpace::World, 1e-7f, 1, true};
  EXPECT_FALSE(SlopeLimitationFilter(target.view(), above).filterOrModify(instance));
}

TEST(ScatterSlopeLimitation, AnUnknownUpModeStops) {
  TargetTriangles target;
  target.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // The value 7 matches neither up mode used in the slope table, and must stop the filter before
  // any angle is judged.
  const SlopeLimitationCachedConfig config{static_cast<CoordSpace>(7), 0, 1, true};
  InstanceData instance = onTriangle(0, 0.2f, 0.2f);
  try {
    // Construction and call share the try block, so the test accepts the stop from either one.
    SlopeLimitationFilter(target.view(), config).filterOrModify(instance);
    FAIL() << "no stop";
  } catch (const StopException& e) {
    EXPECT_EQ(e.path(), "ScatterCore/instanceFiltering/SlopeLimitation");
    EXPECT_EQ(e.line(), 43);
  }
}

// z is the height of a flat triangle. An empty curve means no falloff, so the band alone decides.
struct AltitudeCase {
  const char* name;
  float from, to, z;
  Curve curve;
  bool kept;
};

TEST(ScatterAltitudeLimitation, KeepsTheHeightBand) {
  // The constant curves make the outcome independent of the instance's thinning value: 1 keeps
  // each one in the band and 0 removes it.
  const Curve one({{0, 1}, {1, 1}}, 0);
  const Curve zero({{0, 0}, {1, 0}}, 0);
  const AltitudeCase cases[] = {
      {"inside the band", 1, 3, 2, {}, true},      {"from above to removes", 3, 1, 2, {}, false},
      {"exactly from is kept", 1, 3, 1, {}, true}, {"exactly to is kept", 1, 3, 3, {}, true},
      {"below the band", 1, 3, 0.5f, {}, false},   {"NaN altitude is removed", 1, 3, kNan, {}, false},
      {"a curve of 1 keeps", 1, 3, 2, one, true},  {"a curve of 0 removes", 1, 3, 2, zero, false},
  };
  for (const AltitudeCase& c : cases) {
    TargetTriangles target;
    // All corners share one height, and the weights 0.5, 0.25 and 0.25 are exact in binary. The
    // interpolated height is therefore exactly z, which the two cases on the limits need.
    target.add({0, 0, c.z}, {1, 0, c.z}, {0, 1, c.z});
    const AltitudeLimitationCachedConfig config{true, AltitudeLimitMode::World, c.from, c.to, c.curve};
    InstanceData instance = onTriangle(0, 0.25f, 0.25f, 99);
    // NaN ends the opposite way to the slope filter: a height has to prove that it is inside the
    // band, and NaN fails that comparison. Swapped limits, 3 to 1, aren't reordered and form a
    // band that the height 2 is not in.
    EXPECT_EQ(AltitudeLimitationFilter(target.view(), config).filterOrModify(instance), c.kept) << c.name;
  }
}

TEST(ScatterAltitudeLimitation, AMovedTargetThinsTheSameInPositionIndependentMode) {
  const Curve half({{0, 0.5f}, {1, 0.5f}}, 0);
  const AltitudeLimitationCachedConfig config{true, AltitudeLimitMode::PositionIndependent, 0, 2, half};
  TargetTriangles still;
  // The heights run from 0.5 to 1.5, well inside 0..2, so removals come from the curve and not
  // from the band's edges.
  still.add({0, 0, 0.5f}, {4, 0, 1.5f}, {0, 4, 1});
  TargetTriangles moved = still;
  // The offsets are whole numbers and the sample points fall on small binary fractions, so adding
  // the move and taking it out again loses no bits. With an arbitrary offset, rounding could
  // change the hashed point and break the exact comparisons below.
  moved.move({16, -8, 32});
  const AltitudeLimitationFilter a(still.view(), config), b(moved.view(), config);
  int kept = 0;
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    // A grid of 40 by 50 points. The largest u + v is 39/64 + 49/128 = 127/128, so each point
    // stays inside the triangle.
    const float u = static_cast<float>(i % 40) / 64, v = static_cast<float>(i / 40) / 128;
    InstanceData x = onTriangle(0, u, v, 0x5000000000ULL + static_cast<uint64_t>(i));
    // filterOrModify takes an instance it may change, so each filter gets its own copy, and the
    // thinning values are compared before either filter runs.
    InstanceData y = x;
    EXPECT_EQ(altitudeThinningValue(x, still.view()), altitudeThinningValue(y, moved.view())) << i;
    const bool keptStill = a.filterOrModify(x);
    EXPECT_EQ(keptStill, b.filterOrModify(y)) << i;
    kept += keptStill;
  }
  // A falloff of one half keeps about half of the band.
  EXPECT_GT(kept, n * 4 / 10);
  // The bounds are 800 and 1200 of 2000. The inputs are fixed, so the count is the same on each
  // run; the wide margin only allows for an uneven hash.
  EXPECT_LT(kept, n * 6 / 10);
}

TEST(ScatterAltitudeLimitation, WorldModeMeasuresFromTheWorldOrigin) {
  const AltitudeLimitationCachedConfig world{true, AltitudeLimitMode::World, 0, 2, {}};
  const AltitudeLimitationCachedConfig local{true, AltitudeLimitMode::PositionIndependent, 0, 2, {}};
  TargetTriangles target;
  // In the target's own space the height is 1, inside 0..2; after the move by 5 the world height
  // is 6, outside it.
  target.add({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  target.move({0, 0, 5});
  InstanceData instance = onTriangle(0, 0.1f, 0.1f);
  EXPECT_FALSE(AltitudeLimitationFilter(target.view(), world).filterOrModify(instance));
  EXPECT_TRUE(AltitudeLimitationFilter(target.view(), local).filterOrModify(instance));
  // The reference offset shifts the local altitude.
  target.objects[0].referenceOffset = {0, 0, 1.5f};
  // The shift of 1.5 takes the local height 1 to -0.5 or 2.5. Both are outside the band, so this
  // shows that the offset counts but not its sign.
  EXPECT_FALSE(AltitudeLimitationFilter(target.view(), local).filterOrModify(instance));
}

TEST(ScatterAltitudeLimitation, AnUnknownLimitModeStops) {
  TargetTriangles target;
  target.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const AltitudeLimitationCachedConfig config{true, static_cast<AltitudeLimitMode>(5), 0, 1, {}};
  InstanceData instance = onTriangle(0, 0.2f, 0.2f);
  try {
    // The instance's height 0 lies inside the band 0..1, so it is the mode and not the height that
    // has to end the call.
    AltitudeLimitationFilter(target.view(), config).filterOrModify(instance);
    FAIL() << "no stop";
  } catch (const StopException& e) {
    EXPECT_EQ(e.path(), "ScatterCore/instanceFiltering/AltitudeLimitation");
    EXPECT_EQ(e.line(), 90);
  }
}

// The kinds used by the tests are 0 for the pyramid, 1 for the cuboid, 2 for the cone and 3 for no
// view volume.
DependentConfig::CameraClipping cameraLookingUp(int32_t kind) {
  DependentConfig::CameraClipping camera;
  camera.cameraPosition = {0, 0, 0};
  camera.viewDirection = {0, 0, 1};
  camera.viewKind = kind;
  // A square of half width 1 at distance 1, so the pyramid's sides open at 45 degrees. The view
  // angle of 90 degrees gives the cone the same half angle.
  camera.corners = {Pos{-1, -1, 1}, Pos{1, -1, 1}, Pos{1, 1, 1}, Pos{-1, 1, 1}};
  camera.viewAngle = std::numbers::pi_v<float> / 2;
  return camera;
}

// Each call starts from a new instance with just a position, so no state carries over between
// checks.
bool keeps(const CameraClippingFilter& filter, Pos p) {
  InstanceData instance;
  instance.position = p;
  return filter.filterOrModify(instance);
}

// Reads the position straight from the instance, so the camera tests need no target triangles.
CameraClippingFilter::PositionOf positionOfInstance() {
  return [](const InstanceData& instance) { return instance.position; };
}

TEST(ScatterCameraClipping, PyramidCuboidAndNoViewVolume) {
  const CameraClippingCachedConfig plain;
  const auto camera0 = cameraLookingUp(0), camera1 = cameraLookingUp(1), camera3 = cameraLookingUp(3);
  const CameraClippingFilter pyramid(plain, camera0, positionOfInstance());
  EXPECT_TRUE(keeps(pyramid, {0, 0, 5}));
  // At depth 5 the pyramid is 5 wide to each side, so x = 4 is inside and x = 6 outside. The
  // cuboid keeps its half width of 1 at any depth and removes the same x = 4.
  EXPECT_TRUE(keeps(pyramid, {4, 0, 5}));
  EXPECT_FALSE(keeps(pyramid, {6, 0, 5}));
  EXPECT_FALSE(keeps(pyramid, {0, 0, -1}));
  const CameraClippingFilter cuboid(plain, camera1, positionOfInstance());
  EXPECT_TRUE(keeps(cuboid, {0.9f, 0, 5}));
  EXPECT_FALSE(keeps(cuboid, {4, 0, 5}));
  // The margin grows the view volume on every side.
  CameraClippingCachedConfig margin;
  margin.extendView = 0.5f;
  // The half width grows from 1 to 1.5, so 1.4 is now inside.
  EXPECT_TRUE(keeps(CameraClippingFilter(margin, camera1, positionOfInstance()), {1.4f, 0, 5}));
  const CameraClippingFilter none(plain, camera3, positionOfInstance());
  EXPECT_TRUE(keeps(none, {0, 0, -100}));
  EXPECT_TRUE(keeps(none, {1e6f, 3, 0}));
}

TEST(ScatterCameraClipping, NearEqualToFarKeepsOnlyThatDistance) {
  CameraClippingCachedConfig config;
  // With view kind 3 the distance is the one test left, and both limits must be inclusive for
  // anything to pass.
  config.nearFar = CameraClippingCachedConfig::NearFar{5, 5};
  const auto camera = cameraLookingUp(3);
  const CameraClippingFilter filter(config, camera, positionOfInstance());
  EXPECT_TRUE(keeps(filter, {0, 0, 5}));
  // The distance is the straight line to the camera: sqrt(9 + 16) = 5, though this point has no
  // depth at all along the view direction.
  EXPECT_TRUE(keeps(filter, {3, 4, 0}));
  EXPECT_FALSE(keeps(filter, {0, 0, 5.01f}));
  EXPECT_FALSE(keeps(filter, {0, 0, 4.99f}));
  // A NaN distance is removed, as with altitude.
  EXPECT_FALSE(keeps(filter, {kNan, 0, 5}));
}

TEST(ScatterCameraClipping, DegenerateCornersSkipOnlyTheFrustum) {
  CameraClippingCachedConfig config;
  config.nearFar = CameraClippingCachedConfig::NearFar{1, 10};
  auto camera = cameraLookingUp(0);
  // With all corners on the camera, the edges have zero length and no side plane can be formed.
  // That must not remove everything, nor switch off the distance band of 1 to 10.
  camera.corners = {camera.cameraPosition, camera.cameraPosition, camera.cameraPosition, camera.cameraPosition};
  const CameraClippingFilter filter(config, camera, positionOfInstance());
  // Beside and behind the camera: no view volume, only the distance band.
  EXPECT_TRUE(keeps(filter, {5, 0, 0}));
  EXPECT_TRUE(keeps(filter, {0, 0, -5}));
  EXPECT_FALSE(keeps(filter, {0, 0, 11}));
  EXPECT_FALSE(keeps(filter, {0, 0, 0.5f}));
}

TEST(ScatterCameraClipping, TheConeAndItsApex) {
  const CameraClippingCachedConfig plain;
  const auto camera = cameraLookingUp(2);
  const CameraClippingFilter cone(plain, camera, positionOfInstance());
  // With no margin the apex is the camera: points within 1e-6 of it are kept.
  EXPECT_TRUE(keeps(cone, {5e-7f, 0, -1e-7f}));
  // At depth 1 the 45 degree cone has radius 1.
  EXPECT_TRUE(keeps(cone, {0.9f, 0, 1}));
  EXPECT_FALSE(keeps(cone, {1.1f, 0, 1}));
  EXPECT_FALSE(keeps(cone, {0, 0, -1}));
  // A margin moves the apex back so the surface lies that far outside.
  CameraClippingCachedConfig margin;
  margin.extendView = 0.5f;
  const CameraClippingFilter wider(margin, camera, positionOfInstance());
  // At 45 degrees the surface moves 0.5 / cos(45) = 0.707 along x.
  EXPECT_TRUE(keeps(wider, {1.65f, 0, 1}));
  EXPECT_FALSE(keeps(wider, {1.75f, 0, 1}));
  // Behind the camera but in front of the moved apex at z = -0.707.
  EXPECT_TRUE(keeps(wider, {0, 0, -0.5f}));
}

TEST(ScatterCameraClipping, AnUnknownViewKindStops) {
  const CameraClippingCachedConfig plain;
  const auto camera = cameraLookingUp(9);
  try {
    // Construction alone must stop. Unlike in the slope and altitude tests, no instance is
    // filtered inside the try block.
    const CameraClippingFilter filter(plain, camera, positionOfInstance());
    FAIL() << "no stop";
  } catch (const StopException& e) {
    EXPECT_EQ(e.path(), "ScatterCore/instanceFiltering/CameraClipping");
    EXPECT_EQ(e.line(), 63);
  }
}

}  // namespace limit_filter_tests
